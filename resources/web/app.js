// The packaged interface: add devices, open and close them singly and as a batch,
// show their previews, switch batch input synchronisation, read and write settings.
// What was typed at the last add comes back at the next start, kept as the service's page
// keeps its own: the user under the login key (which the client seals), the phone lines
// under a key of the page's own.
(function () {
  "use strict";

  const loginKey = "frontend-new-login-info";
  const deviceLinesKey = "frontend-device-lines";
  const bridge = window.qelBridge;
  const $ = function (id) { return document.getElementById(id); };
  const devices = new Map(); // id -> {id, name, ip, port}
  const settingRequests = new Map();
  let nextSetting = 1;
  let imagePort = 9990;

  function log(direction, text) {
    const item = document.createElement("li");
    item.textContent = direction + " " + text;
    $("messages").prepend(item);
    while ($("messages").children.length > 50) $("messages").lastChild.remove();
  }

  function send(type, data) {
    bridge.post(type, data);
    log("→", type);
  }

  function parseDeviceLines(text) {
    const parsed = [];
    text.split("\n").forEach(function (line) {
      const parts = line.split(",").map(function (part) { return part.trim(); });
      const id = Number(parts[0]);
      if (!Number.isInteger(id) || id <= 0) return;
      const port = Number(parts[3]);
      parsed.push({ id: id, name: parts[1] || String(id), ip: parts[2] || "", port: Number.isInteger(port) ? port : 0 });
    });
    return parsed;
  }

  function selectedIds() {
    return Array.from(document.querySelectorAll("#device-rows input[type=checkbox]:checked"))
      .map(function (box) { return Number(box.dataset.id); });
  }

  function button(label, action) {
    const element = document.createElement("button");
    element.textContent = label;
    element.addEventListener("click", action);
    return element;
  }

  function render() {
    const rows = $("device-rows");
    rows.replaceChildren();
    const main = $("main-device");
    main.replaceChildren();
    devices.forEach(function (device) {
      const row = document.createElement("tr");
      const pick = document.createElement("input");
      pick.type = "checkbox";
      pick.dataset.id = String(device.id);
      const preview = document.createElement("img");
      preview.className = "preview";
      preview.id = "preview-" + device.id;
      preview.alt = "";
      const actions = document.createElement("td");
      actions.append(
        button("打开", function () { send("cloudphone-open", { deviceId: device.id, devicename: device.name }); }),
        button("关闭", function () { send("close-select-cloudphone", { deviceArr: [device.id] }); }));
      [pick, String(device.id), device.name, device.ip ? device.ip + ":" + device.port : "—", preview]
        .forEach(function (content) {
          const cell = document.createElement("td");
          if (typeof content === "string") cell.textContent = content; else cell.append(content);
          row.append(cell);
        });
      row.append(actions);
      rows.append(row);

      const option = document.createElement("option");
      option.value = String(device.id);
      option.textContent = device.name + " (" + device.id + ")";
      main.append(option);
    });
  }

  function readSetting(key) {
    const requestid = "setting-" + nextSetting++;
    return new Promise(function (resolve) {
      settingRequests.set(requestid, resolve);
      bridge.post("mac-get", { key: key, requestid: requestid });
    });
  }

  function announce(list, uid, token) {
    list.forEach(function (device) { devices.set(device.id, device); });
    render();
    send("add-cloundphone", {
      userInfo: { uid: uid, token: token },
      deviceArr: list.map(function (device) {
        return { deviceId: device.id, devicename: device.name, ip: device.ip, port: device.port };
      })
    });
  }

  $("add-devices").addEventListener("click", function () {
    const uid = $("uid").value.trim();
    const token = $("token").value;
    const lines = $("device-lines").value;
    // Signs the user in (out, with both fields empty) before the phones are announced.
    send("set", { key: loginKey, value: uid || token ? JSON.stringify({ uid: uid, token: token, sign: token }) : "" });
    send("set", { key: deviceLinesKey, value: lines });
    announce(parseDeviceLines(lines), uid, token);
  });

  $("open-selected").addEventListener("click", function () {
    const chosen = selectedIds().map(function (id) { return devices.get(id); });
    send("more-cloudphone-open", {
      deviceArr: chosen.map(function (device) { return { deviceId: device.id, devicename: device.name }; }),
      isSort: true,
      userInfo: { uid: $("uid").value.trim() }
    });
  });
  $("close-selected").addEventListener("click", function () {
    send("close-select-cloudphone", { deviceArr: selectedIds() });
  });
  $("close-all").addEventListener("click", function () { send("close-all-cloudphone", {}); });
  $("refresh-previews").addEventListener("click", function () {
    send("batch-request-preview", { quality: 80, deviceArr: Array.from(devices.keys()) });
  });
  $("query-open").addEventListener("click", function () {
    log("→", "request-has-open-prev");
    bridge.request("request-has-open-prev", {}).then(function (ids) {
      $("open-devices").textContent = Array.isArray(ids) && ids.length ? "已打开：" + ids.join("、") : "没有打开的设备";
    });
  });

  // The state last asked for here or reported by the client (a window's switch, a close).
  function showSyncStatus(status) {
    const texts = { 0: "已暂停", 1: "同步中", 2: "未同步" };
    $("sync-status").textContent = texts[status] || "未知状态";
  }

  $("sync-start").addEventListener("click", function () {
    const mainId = Number($("main-device").value);
    const main = devices.get(mainId);
    if (!main) return;
    send("batch-control", {
      mainDevice: { deviceId: main.id, deviceName: main.name },
      deviceArr: selectedIds().filter(function (id) { return id !== mainId; })
        .map(function (id) { return { deviceId: id }; })
    });
    showSyncStatus(1);
  });
  [["sync-pause", 0], ["sync-resume", 1], ["sync-stop", 2]].forEach(function (entry) {
    $(entry[0]).addEventListener("click", function () {
      send("batch-control-status", { status: entry[1] });
      showSyncStatus(entry[1]);
    });
  });

  $("setting-save").addEventListener("click", function () {
    send("set", { key: $("setting-key").value, value: $("setting-value").value });
  });
  $("setting-read").addEventListener("click", function () {
    const key = $("setting-key").value;
    log("→", "mac-get " + key);
    readSetting(key).then(function (value) { $("setting-result").textContent = key + " = " + value; });
  });

  bridge.on("response-mac-get", function (data) {
    if (!data || !settingRequests.has(data.requestid)) return;
    const resolve = settingRequests.get(data.requestid);
    settingRequests.delete(data.requestid);
    resolve(typeof data.value === "string" ? data.value : "");
  });
  bridge.on("batch-response-preview", function (data) {
    if (!data || !Number.isInteger(data.deviceId) || data.deviceId <= 0) return;
    const image = $("preview-" + data.deviceId);
    if (!image) return;
    image.src = "http://127.0.0.1:" + imagePort + "/screenshot?deviceId=" + data.deviceId + "&t=" + Date.now();
    image.style.transform = "rotate(" + (Number(data.rotation) || 0) + "deg)";
  });
  bridge.on("batch-control-status", function (data) { showSyncStatus(data && data.status); });
  bridge.on("*", function (data, message) { log("←", message.type); });

  readSetting("screenshotHttpPort").then(function (value) {
    const port = Number(value);
    if (Number.isInteger(port) && port > 0 && port < 65536) imagePort = port;
  });
  Promise.all([readSetting(loginKey), readSetting(deviceLinesKey)]).then(function (values) {
    let login = null;
    try {
      login = JSON.parse(values[0]);
    } catch (error) {
      // nothing kept
    }
    if (login && typeof login.uid === "string") $("uid").value = login.uid;
    if (login && typeof login.sign === "string") $("token").value = login.sign;
    $("device-lines").value = values[1];
    // The restored phones can be opened at once, as after a press of "添加设备".
    const list = parseDeviceLines(values[1]);
    if (list.length) announce(list, $("uid").value.trim(), $("token").value);
  });
  render();
})();
