// IImageSink: the optional receiver of the engine's diagnostic bitmaps, told each file's name.
#pragma once

class IImageSink {
public:
    virtual ~IImageSink() = default;
    virtual void ImageSaved(const char* fileName) = 0;
};
