/*
 * A pair of unsigned lengths, 0 by 0 until set, with no check on either.
 */
#pragma once

#include <cstdint>

class QJSizeObc {
public:
    void setWidth(uint32_t width) { width_ = width; }
    void setHeight(uint32_t height) { height_ = height; }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }

private:
    uint32_t width_ = 0;
    uint32_t height_ = 0;
};
