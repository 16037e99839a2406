#pragma once

#include <cstdint>

// One finger on the device's screen; x and y are normalised to 0...1 across the picture.
class QJTouchObc {
public:
    void setX(float x) { x_ = x; }
    void setY(float y) { y_ = y; }
    void setIndex(int32_t index) { index_ = index; }
    float x() const { return x_; }
    float y() const { return y_; }
    int32_t index() const { return index_; }
    bool operator==(const QJTouchObc&) const = default;

private:
    float x_ = 0;
    float y_ = 0;
    int32_t index_ = 0;
};
