/*
 * Turns encoded picture bytes in memory into a juce::Image, choosing the decoder by the leading
 * bytes. PNG goes through libpng's simplified API, which reports failure by return value; JPEG
 * goes through libjpeg, whose fatal errors come back by longjmp into readJpegRows. Both paths
 * decode into a temporary 8-bit buffer first and build the image only once that has succeeded, so
 * a failure yields a null image and no half-filled one.
 */
#include "online/PictureDecode.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <png.h>
#include <jpeglib.h>

namespace torvelin
{

namespace
{
    juce::Image decodePng (const void* data, size_t size)
    {
        png_image png;
        // libpng expects this struct zeroed, with only the version filled in, before the read
        // begins.
        std::memset (&png, 0, sizeof (png));
        png.version = PNG_IMAGE_VERSION;
        if (png_image_begin_read_from_memory (&png, data, size) == 0)
            return {};

        // Asking for RGBA makes libpng convert palette and grey pictures too, to four bytes a
        // pixel. PNG_IMAGE_SIZE depends on the format, so this must come before the buffer is
        // sized.
        png.format = PNG_FORMAT_RGBA;
        const auto width = (int) png.width, height = (int) png.height;
        std::vector<png_byte> rgba ((size_t) PNG_IMAGE_SIZE (png));
        if (width <= 0 || height <= 0 || png_image_finish_read (&png, nullptr, rgba.data(), 0, nullptr) == 0)
        {
            png_image_free (&png);
            return {};
        }

        juce::Image image (juce::Image::ARGB, width, height, false);
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
        {
            const auto* row = rgba.data() + (size_t) y * (size_t) width * 4;
            auto* line = pixels.getLinePointer (y);
            for (int x = 0; x < width; ++x)
            {
                auto* p = reinterpret_cast<juce::PixelARGB*> (line + x * pixels.pixelStride);
                p->setARGB (row[4 * x + 3], row[4 * x], row[4 * x + 1], row[4 * x + 2]);
                // JUCE's ARGB images hold premultiplied colour while libpng delivers it straight:
                // red 255 at alpha 128 is stored as about 128.
                p->premultiply();
            }
        }
        return image;
    }

    struct JpegErrors
    {
        // Must stay the first member: jpegFailed casts libjpeg's pointer to it back to the whole
        // JpegErrors.
        jpeg_error_mgr manager;
        std::jmp_buf jump;
    };

    void jpegFailed (j_common_ptr info)
    {
        // libjpeg requires that error_exit never returns, so control jumps back to the setjmp in
        // readJpegRows.
        std::longjmp (reinterpret_cast<JpegErrors*> (info->err)->jump, 1);
    }

    void jpegQuiet (j_common_ptr) {}

    // Kept out of the function that calls setjmp, so nothing with a destructor lives across the jump.
    bool readJpegRows (jpeg_decompress_struct& info, JpegErrors& errors, std::vector<JSAMPLE>& rgb, int& width, int& height)
    {
        // Gives 0 when first called and 1 after a jump from jpegFailed, which ends the read.
        if (setjmp (errors.jump) != 0)
            return false;
        jpeg_read_header (&info, TRUE);
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress (&info);
        width = (int) info.output_width;
        height = (int) info.output_height;
        if (width <= 0 || height <= 0 || info.output_components != 3)
            return false;
        rgb.resize ((size_t) width * (size_t) height * 3);
        while (info.output_scanline < info.output_height)
        {
            // output_scanline advances as rows are read, so it also places the next one: at width
            // 100, row 2 starts at byte 600.
            JSAMPROW row = rgb.data() + (size_t) info.output_scanline * (size_t) width * 3;
            jpeg_read_scanlines (&info, &row, 1);
        }
        jpeg_finish_decompress (&info);
        return true;
    }

    juce::Image decodeJpeg (const void* data, size_t size)
    {
        jpeg_decompress_struct info;
        JpegErrors errors;
        info.err = jpeg_std_error (&errors.manager);
        errors.manager.error_exit = jpegFailed;
        errors.manager.output_message = jpegQuiet;
        jpeg_create_decompress (&info);
        jpeg_mem_src (&info, static_cast<const unsigned char*> (data), (unsigned long) size);

        std::vector<JSAMPLE> rgb;
        int width = 0, height = 0;
        const bool read = readJpegRows (info, errors, rgb, width, height);
        // Runs after success and failure alike, since libjpeg's own memory must be released either
        // way.
        jpeg_destroy_decompress (&info);
        if (! read)
            return {};

        juce::Image image (juce::Image::RGB, width, height, false);
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
        {
            const auto* row = rgb.data() + (size_t) y * (size_t) width * 3;
            auto* line = pixels.getLinePointer (y);
            for (int x = 0; x < width; ++x)
                reinterpret_cast<juce::PixelRGB*> (line + x * pixels.pixelStride)->setARGB (255, row[3 * x], row[3 * x + 1], row[3 * x + 2]);
        }
        return image;
    }
}

juce::Image decodePictureSafely (const void* data, size_t size)
{
    const auto* bytes = static_cast<const juce::uint8*> (data);
    // The eight-byte minimum keeps the signature comparison below inside the buffer.
    if (bytes == nullptr || size < 8)
        return {};
    static const juce::uint8 pngSignature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    if (std::memcmp (bytes, pngSignature, 8) == 0)
        return decodePng (data, size);
    if (bytes[0] == 0xff && bytes[1] == 0xd8)
        return decodeJpeg (data, size);
    return juce::ImageFileFormat::loadFrom (data, size);
}

} // namespace torvelin
