#pragma once

#include "qel/Shell/UploadFilePanel.h"

namespace qel {

// The upload panel as a file dialog: files only, one selection, every file type.
class FileDialogUploadPanel : public UploadFilePanel {
public:
    void present(const Request& request, Completion completion) override;
};

} // namespace qel
