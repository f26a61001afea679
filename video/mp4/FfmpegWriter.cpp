// The MP4 writer on FFmpeg's libraries (everywhere but Windows): libx264 for the picture, FFmpeg's
// own AAC encoder for the sound, the MP4 muxer for the file.

#if ! defined (_WIN32)

#include "video/mp4/VideoWriter.h"
#include "video/mp4/WriterCommon.h"

// These are plain C headers, so without C linkage the calls would be compiled with C++ names and
// fail to link.
extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <optional>
#include <thread>
#include <vector>

namespace viz
{

namespace
{
    using namespace mp4;

    // FFmpeg's free functions mostly take the address of a pointer and null it. Here that is the
    // deleter's own copy, which is enough because unique_ptr drops its pointer itself.
    struct FreeCodec { void operator() (AVCodecContext* c) const { avcodec_free_context (&c); } };
    struct FreeFrame { void operator() (AVFrame* f) const { av_frame_free (&f); } };
    struct FreePacket { void operator() (AVPacket* p) const { av_packet_free (&p); } };
    struct FreeScaler { void operator() (SwsContext* s) const { sws_freeContext (s); } };
    struct FreeResampler { void operator() (SwrContext* s) const { swr_free (&s); } };
    struct FreeFifo { void operator() (AVAudioFifo* f) const { av_audio_fifo_free (f); } };
    // Freeing a format context does not close its file, so the file is closed first. After a
    // finish() that got as far as closing it, pb is already null and is not closed twice.
    struct FreeOutput
    {
        void operator() (AVFormatContext* f) const
        {
            if (f->pb != nullptr)
                avio_closep (&f->pb);
            avformat_free_context (f);
        }
    };

    // x264 keeps a frame's worth of state per thread; its own choice on a many-core machine takes
    // more than twice the memory for little gain.
    int encoderThreads()
    {
        // hardware_concurrency may return 0 when the count is unknown, which becomes 1 thread. A
        // 32-thread machine gets 8.
        return (int) std::clamp (std::thread::hardware_concurrency(), 1u, 8u);
    }

    // Slices of the colour conversion; more gain little at this frame size.
    constexpr int scalerThreads = 4;

    // The constructor opens the file, both encoders and the converters, or gives up everything.
    // Pictures are then converted and encoded one by one, while sound passes through a FIFO that
    // cuts it into encoder-sized frames. Both paths end in encode(), which hands packets to the
    // muxer. finish() must come last to drain the encoders and write the trailer. After finish()
    // or abort() the writer is closed for good, and further adds return false. A failed add sets
    // the error but leaves the writer open.
    class FfmpegWriter final : public VideoWriter
    {
    public:
        FfmpegWriter (const juce::File& file, int w, int h, int framesPerSecond)
            : width (w), height (h), fps (framesPerSecond), target (file)
        {
            target.clearBeforeAttempt();
            open = openFile();
            if (! open)
            {
                // Closing comes first so that the file handle is released before the file is
                // removed.
                close();
                target.removeAfterFailedOpening();
            }
        }

        ~FfmpegWriter() override { close(); }

        bool isOpen() const noexcept { return open; }

        bool addVideoFrame (const juce::Image& frame) override
        {
            if (! open)
                return false;
            if (! frame.isValid())
                return error.writing (text::cantAddFrame);

            // A full-size ARGB frame (what the render job draws) is read in place; anything else is
            // first laid out at the writer's size.
            auto shared = frame; // BitmapData wants a non-const image; the copy shares the pixels
            // Declared outside the branch because pixels points into it until convert() has
            // returned.
            std::optional<juce::Image::BitmapData> bitmap;
            const uint8_t* pixels = staging.data();
            int stride = width * 4;
            // Only this layout matches the BGRA input the scaler was set up for, at exactly its
            // size. The row length is taken from the bitmap, as rows may be padded beyond width *
            // 4.
            if (frame.getFormat() == juce::Image::ARGB && frame.getWidth() == width && frame.getHeight() == height)
            {
                bitmap.emplace (shared, juce::Image::BitmapData::readOnly);
                pixels = bitmap->data;
                stride = bitmap->lineStride;
            }
            else
            {
                copyFrame (frame, staging.data(), width, height, width * 4);
            }

            // The encoder may still hold a reference to the previous picture's buffer. This call
            // gives the frame a fresh buffer in that case, so converting does not overwrite a
            // picture still being encoded.
            if (av_frame_make_writable (picture.get()) < 0)
                return error.writing (text::outOfMemory);
            if (! convert (pixels, stride))
                return error.writing (text::cantAddFrame);
            // Time stamps count frames in units of 1 / fps, so timing depends only on how many
            // frames were added. At 60 fps, frame 90 is shown at 1.5 seconds.
            picture->pts = framesWritten++;

            if (! encode (*video, *videoStream, picture.get()))
                return error.writing (text::cantAddFrame);
            return true;
        }

        bool addAudio (const float* left, const float* right, int numSamples) override
        {
            if (! open)
                return false;
            // An empty block is a success, not an error.
            if (numSamples <= 0)
                return true;

            // The buffers are members so that later blocks can reuse their memory.
            pcm.resize ((size_t) numSamples * 2);
            interleavePcm16 (left, right, numSamples, pcm.data());
            for (auto& p : planar)
                p.resize ((size_t) numSamples);

            // The resampler takes one pointer per plane: two for the planar output, one for the
            // interleaved input.
            uint8_t* planes[] = { reinterpret_cast<uint8_t*> (planar[0].data()), reinterpret_cast<uint8_t*> (planar[1].data()) };
            const uint8_t* interleaved[] = { reinterpret_cast<const uint8_t*> (pcm.data()) };
            // Both sides run at the same rate, so a block gives as many samples as it takes and
            // numSamples of room is enough.
            const int converted = swr_convert (resampler.get(), planes, numSamples, interleaved, numSamples);
            if (converted < 0)
                return error.writing (text::cantAddAudio);
            // The FIFO grows when needed, so a short write means that memory ran out.
            if (av_audio_fifo_write (fifo.get(), reinterpret_cast<void**> (planes), converted) < converted)
                return error.writing (text::outOfMemory);

            // Only full frames are encoded here. With a frame of 1024, a block of 1500 encodes one
            // and leaves 476; a following block of 600 makes 1076, which encodes another and
            // leaves 52. The rest waits for the next block or for finish().
            while (av_audio_fifo_size (fifo.get()) >= sound->nb_samples)
                if (! encodeAudioFrame())
                    return error.writing (text::cantAddAudio);
            return true;
        }

        bool finish() override
        {
            if (! open)
                return false;

            // The order matters. The leftover sound must be encoded before the null frame ends its
            // encoder, both encoders must give up their delayed packets before the trailer, and
            // the trailer needs the file still open. The first failure skips the remaining steps,
            // but close() runs in either case. An empty FIFO is skipped so that no frame of pure
            // silence is added.
            bool done = av_audio_fifo_size (fifo.get()) == 0 || encodeAudioFrame();
            done = done && encode (*video, *videoStream, nullptr);
            done = done && encode (*audio, *audioStream, nullptr);
            done = done && av_write_trailer (output.get()) >= 0;
            done = done && avio_closep (&output->pb) >= 0; // the last bytes reach the disk here
            close();
            return done || error.writing (text::didntFinish);
        }

        void abort() override { close(); }

        juce::String getError() const override { return error.get(); }

    private:
        // Each step that fails names itself; the file is already there from the second step on.
        bool openFile()
        {
            // The "file:" prefix keeps FFmpeg from reading a path as another protocol's address.
            const auto url = ("file:" + target.get().getFullPathName()).toStdString();

            AVFormatContext* context = nullptr;
            if (avformat_alloc_output_context2 (&context, nullptr, "mp4", url.c_str()) < 0 || context == nullptr)
                return error.opening (text::cantCreateFile);
            // Owned from here on, so a failure in a later step still frees it.
            output.reset (context);
            if (avio_open (&output->pb, url.c_str(), AVIO_FLAG_WRITE) < 0)
                return error.opening (text::cantCreateFile);

            // The header describes both streams, so it can only be written once both encoders are
            // open. The chain stops at the first failure, which keeps that step's error text.
            return openVideo() && openAudio() && startWriting();
        }

        bool openVideo()
        {
            const AVCodec* h264 = addStream ("libx264", text::noH264, videoStream, video);
            if (h264 == nullptr)
                return false;

            // The encoder reads these settings when it is opened, so they must all be set before
            // openEncoder().
            video->width = width;
            video->height = height;
            video->pix_fmt = AV_PIX_FMT_YUV420P;
            video->sample_aspect_ratio = { 1, 1 };
            video->field_order = AV_FIELD_PROGRESSIVE;
            // These tags only describe the colours to a player. The conversion set up in
            // openScaler() has to produce the same matrix and range, or the colours would be shown
            // wrongly.
            video->color_primaries = AVCOL_PRI_BT709;
            video->color_trc = AVCOL_TRC_BT709;
            video->colorspace = AVCOL_SPC_BT709;
            video->color_range = AVCOL_RANGE_MPEG;
            video->time_base = { 1, fps };
            video->framerate = { fps, 1 };
            video->bit_rate = videoBitRate;
            video->thread_count = encoderThreads();
            // MP4 keeps the encoder's parameter sets in the file's header rather than in the
            // stream. This flag makes the encoder supply them when it opens, and openEncoder()
            // then copies them to the stream.
            video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

            AVDictionary* options = nullptr;
            av_dict_set (&options, "preset", "veryfast", 0);
            av_dict_set (&options, "x264-params", "log=-1", 0); // the writer prints nothing
            const bool opened = openEncoder (*video, h264, *videoStream, &options, text::noH264);
            // Opening leaves the options it did not use in the dictionary, so it is freed on
            // success and failure alike.
            av_dict_free (&options);
            if (! opened)
                return false;

            if (! openScaler())
                return error.opening (text::videoFormat);

            // The picture owns its pixel buffers. The source is only a description, and convert()
            // lends it pixels for each call.
            picture.reset (av_frame_alloc());
            source.reset (av_frame_alloc());
            if (picture == nullptr || source == nullptr)
                return error.opening (text::outOfMemory);
            source->format = AV_PIX_FMT_BGRA;
            source->width = width;
            source->height = height;
            picture->format = AV_PIX_FMT_YUV420P;
            picture->width = width;
            picture->height = height;
            if (av_frame_get_buffer (picture.get(), 0) < 0)
                return error.opening (text::outOfMemory);
            staging.assign ((size_t) width * (size_t) height * 4, 0);
            return true;
        }

        bool openAudio()
        {
            const AVCodec* aac = addStream ("aac", text::noAac, audioStream, audio);
            if (aac == nullptr)
                return false;

            // FFmpeg's AAC encoder takes planar float samples, which is why addAudio() converts
            // its 16-bit data.
            audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
            audio->sample_rate = audioSampleRate;
            av_channel_layout_default (&audio->ch_layout, 2);
            audio->bit_rate = audioBitRate;
            audio->time_base = { 1, audioSampleRate };
            audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            if (! openEncoder (*audio, aac, *audioStream, nullptr, text::noAac))
                return false;

            SwrContext* swr = nullptr;
            // Layout and rate are the same on both sides; only the sample format changes, from
            // interleaved 16-bit to planar float.
            if (swr_alloc_set_opts2 (&swr, &audio->ch_layout, AV_SAMPLE_FMT_FLTP, audioSampleRate,
                                     &audio->ch_layout, AV_SAMPLE_FMT_S16, audioSampleRate, 0, nullptr) < 0)
                return error.opening (text::audioFormat);
            resampler.reset (swr);
            if (swr_init (resampler.get()) < 0)
                return error.opening (text::audioFormat);

            // The frame size is known only once the encoder is open, and an encoder that accepts
            // any length reports 0. The FIFO starts with room for one frame.
            const int frameSize = audio->frame_size > 0 ? audio->frame_size : 1024;
            fifo.reset (av_audio_fifo_alloc (AV_SAMPLE_FMT_FLTP, 2, frameSize));
            sound.reset (av_frame_alloc());
            // One packet serves both encoders, as encode() empties it after each write.
            packet.reset (av_packet_alloc());
            if (fifo == nullptr || sound == nullptr || packet == nullptr)
                return error.opening (text::outOfMemory);
            // Format, layout and sample count must be set before the buffer is requested, because
            // they determine its size.
            sound->format = AV_SAMPLE_FMT_FLTP;
            sound->sample_rate = audioSampleRate;
            sound->nb_samples = frameSize;
            if (av_channel_layout_copy (&sound->ch_layout, &audio->ch_layout) < 0 || av_frame_get_buffer (sound.get(), 0) < 0)
                return error.opening (text::outOfMemory);
            return true;
        }

        // The frames' B, G, R, A bytes to limited-range BT.709 4:2:0, the matrix the stream is tagged
        // with. One thread converts a frame in about 8 ms, most of what the calling thread spends on
        // it, so the conversion runs in slices on a few threads.
        bool openScaler()
        {
            scaler.reset (sws_alloc_context());
            if (scaler == nullptr)
                return false;
            auto* s = scaler.get();
            // The context is built option by option because the usual one-call setup has no thread
            // setting. The options must be in place before the context is initialised.
            const bool set = av_opt_set_int (s, "srcw", width, 0) >= 0 && av_opt_set_int (s, "srch", height, 0) >= 0
                          && av_opt_set_int (s, "src_format", AV_PIX_FMT_BGRA, 0) >= 0
                          && av_opt_set_int (s, "dstw", width, 0) >= 0 && av_opt_set_int (s, "dsth", height, 0) >= 0
                          && av_opt_set_int (s, "dst_format", AV_PIX_FMT_YUV420P, 0) >= 0
                          && av_opt_set_int (s, "sws_flags", SWS_BILINEAR, 0) >= 0
                          && av_opt_set_int (s, "threads", scalerThreads, 0) >= 0;
            if (! set || sws_init_context (s, nullptr, nullptr) < 0)
                return false;
            const int* bt709 = sws_getCoefficients (SWS_CS_ITU709);
            // The 1 marks the source as full range and the 0 the result as limited range, so white
            // at 255 becomes luma 235. Brightness stays at 0, and 1 << 16 is a factor of 1.0 for
            // contrast and saturation.
            return sws_setColorspaceDetails (s, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16) >= 0;
        }

        // The frame's pixels, lent to the converter for one call (they stay the caller's).
        bool convert (const uint8_t* pixels, int stride)
        {
            // The cast only satisfies the field's type; the buffer is marked read-only below.
            source->data[0] = const_cast<uint8_t*> (pixels);
            source->linesize[0] = stride;
            // The scaler takes a reference to its source frame, and without a reference-counted
            // buffer FFmpeg would copy all the pixels. The empty free function leaves the memory
            // with its owner. The size calculation needs a positive stride.
            source->buf[0] = av_buffer_create (source->data[0], (size_t) stride * (size_t) height,
                                               [] (void*, uint8_t*) {}, nullptr, AV_BUFFER_FLAG_READONLY);
            const bool converted = source->buf[0] != nullptr && sws_scale_frame (scaler.get(), picture.get(), source.get()) >= 0;
            av_buffer_unref (&source->buf[0]);
            // Cleared so that no pointer to the caller's pixels outlives the call.
            source->data[0] = nullptr;
            return converted;
        }

        // The named encoder with a stream of the file for it; null (the error set) when it is missing.
        const AVCodec* addStream (const char* name, const char* missing, AVStream*& stream,
                                  std::unique_ptr<AVCodecContext, FreeCodec>& context)
        {
            // Looked up by name because FFmpeg can have several encoders for one format, and a
            // build may lack this one.
            const AVCodec* codec = avcodec_find_encoder_by_name (name);
            if (codec == nullptr)
            {
                error.opening (missing);
                return nullptr;
            }
            // The stream belongs to the output context, so this pointer is valid only until output
            // is reset.
            stream = avformat_new_stream (output.get(), nullptr);
            context.reset (avcodec_alloc_context3 (codec));
            if (stream == nullptr || context == nullptr)
            {
                error.opening (text::cantStartEncoder);
                return nullptr;
            }
            return codec;
        }

        bool openEncoder (AVCodecContext& context, const AVCodec* codec, AVStream& stream, AVDictionary** options,
                          const char* unavailable)
        {
            if (avcodec_open2 (&context, codec, options) < 0)
                return error.opening (unavailable);
            // Must follow the opening, which fills in the parameter sets that the file's header
            // needs.
            if (avcodec_parameters_from_context (stream.codecpar, &context) < 0)
                return error.opening (text::cantStartEncoder);
            // Only a suggestion: writing the header may choose another time base, so encode()
            // rescales to the stream's value.
            stream.time_base = context.time_base;
            return true;
        }

        bool startWriting()
        {
            // With the test hook set, the header is not written and the step counts as failed.
            if (testHooks().failStartWriting || avformat_write_header (output.get(), nullptr) < 0)
                return error.opening (text::cantStartWriting);
            return true;
        }

        // One encoder frame from the FIFO; a short last one is filled up with silence.
        bool encodeAudioFrame()
        {
            if (av_frame_make_writable (sound.get()) < 0)
                return false;
            const int wanted = sound->nb_samples;
            const int got = av_audio_fifo_read (fifo.get(), reinterpret_cast<void**> (sound->data), wanted);
            if (got < 0)
                return false;
            // With 300 samples left of a 1024 frame, the 724 from index 300 on are silenced.
            // Otherwise they would still hold sound from an earlier frame.
            if (got < wanted)
                av_samples_set_silence (sound->data, got, wanted - got, 2, AV_SAMPLE_FMT_FLTP);
            // Time stamps count samples per channel, so with frames of 1024 they run 0, 1024,
            // 2048. The silence in a filled-up frame counts too.
            sound->pts = audioSamplesEncoded;
            audioSamplesEncoded += wanted;
            return encode (*audio, *audioStream, sound.get());
        }

        // Sends one frame (null: the end) and writes every packet the encoder gives back.
        bool encode (AVCodecContext& codec, AVStream& stream, const AVFrame* frame)
        {
            // Each successful call drains the encoder before returning, so it has room for the
            // next frame.
            if (avcodec_send_frame (&codec, frame) < 0)
                return false;
            for (;;)
            {
                const int received = avcodec_receive_packet (&codec, packet.get());
                // Both are normal ends: the encoder wants more input, or it has been fully drained
                // after the null frame. One frame can therefore yield no packet or several.
                if (received == AVERROR (EAGAIN) || received == AVERROR_EOF)
                    return true;
                if (received < 0)
                    return false;
                // FFmpeg 5.1 frames carry no duration, so the muxer would guess the last frame's
                // length and the frame rate from the time stamps alone.
                if (codec.codec_type == AVMEDIA_TYPE_VIDEO)
                    packet->duration = 1;
                // Encoder and file count time in different units. From 1/60 to 1/15360, time stamp
                // 3 becomes 768 and a duration of 1 becomes 256, so the duration must be set
                // before this.
                av_packet_rescale_ts (packet.get(), codec.time_base, stream.time_base);
                packet->stream_index = stream.index;
                // The muxer may hold packets back to put sound and picture in time order, so the
                // two need not arrive strictly alternating.
                const int written = av_interleaved_write_frame (output.get(), packet.get());
                av_packet_unref (packet.get());
                if (written < 0)
                    return false;
            }
        }

        // Gives everything up; the file keeps what was written (no trailer).
        void close()
        {
            // May be called repeatedly, as resetting an empty pointer does nothing. The
            // constructor, finish(), abort() and the destructor all rely on that.
            open = false;
            video.reset();
            audio.reset();
            scaler.reset();
            resampler.reset();
            fifo.reset();
            picture.reset();
            source.reset();
            sound.reset();
            packet.reset();
            // This closes the file if it is still open and frees the streams, so the two raw
            // stream pointers are cleared next.
            output.reset();
            videoStream = audioStream = nullptr;
        }

        const int width, height, fps;
        int64_t framesWritten = 0;
        int64_t audioSamplesEncoded = 0;
        ErrorText error;
        TargetFile target;
        bool open = false;

        std::unique_ptr<AVFormatContext, FreeOutput> output;
        AVStream* videoStream = nullptr;
        AVStream* audioStream = nullptr;
        std::unique_ptr<AVCodecContext, FreeCodec> video, audio;
        std::unique_ptr<SwsContext, FreeScaler> scaler;
        std::unique_ptr<SwrContext, FreeResampler> resampler;
        std::unique_ptr<AVAudioFifo, FreeFifo> fifo;
        std::unique_ptr<AVFrame, FreeFrame> picture, source, sound;
        std::unique_ptr<AVPacket, FreePacket> packet;
        // Holds a frame that cannot be read in place, laid out at the writer's size with no
        // padding between rows.
        std::vector<uint8_t> staging;
        std::vector<int16_t> pcm;
        std::vector<float> planar[2];
    };
}

// Size and frame rate are fixed here. The constructor has already tried to open the file by the
// time openedOrNull() receives the writer.
std::unique_ptr<VideoWriter> VideoWriter::create (const juce::File& file, juce::String& error)
{
    return mp4::openedOrNull (std::make_unique<FfmpegWriter> (file, mp4::frameWidth, mp4::frameHeight, mp4::framesPerSecond), error);
}

} // namespace viz

#endif
