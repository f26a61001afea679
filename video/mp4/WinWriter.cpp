// The MP4 writer on the Windows Media Foundation sink writer: Windows' own H.264 and AAC encoders,
// hardware ones first.

#if defined (_WIN32)

#include "video/mp4/VideoWriter.h"
#include "video/mp4/WriterCommon.h"

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>

namespace viz
{

namespace
{
    using namespace mp4;

    // A COM reference given up with Release.
    template <typename Interface>
    class Com
    {
    public:
        // Holds one reference and calls no AddRef: it takes over the reference that a creating
        // function hands out. Copying is deleted because two holders of one reference would
        // release it twice.
        Com() = default;
        ~Com() { reset(); }
        Com (const Com&) = delete;
        Com& operator= (const Com&) = delete;

        Interface* get() const noexcept { return p; }
        Interface* operator->() const noexcept { return p; }
        // For calls that return an interface through a pointer argument. The old reference is
        // released first, so reusing a holder doesn't leak, but whatever it held is gone even when
        // the call then fails.
        Interface** out() noexcept { reset(); return &p; }
        explicit operator bool() const noexcept { return p != nullptr; }

        void reset() noexcept
        {
            if (p != nullptr)
                p->Release();
            p = nullptr;
        }

    private:
        Interface* p = nullptr;
    };

    // Media Foundation's functions, found at run time. Bound at load time, a missing Media Foundation
    // (Windows N editions without the Media Feature Pack) would stop the whole plug-in or program from
    // loading; this way only the video maker says it can't work. System DLLs are only looked for in
    // the system folder, never beside the host's program.
    class MediaFoundation
    {
    public:
        // The pointers stay null until bound, so none may be called unless isLoaded() is true.
        HRESULT (WINAPI* startup) (ULONG, DWORD) = nullptr;
        HRESULT (WINAPI* shutdown)() = nullptr;
        HRESULT (WINAPI* createAttributes) (IMFAttributes**, UINT32) = nullptr;
        HRESULT (WINAPI* createMediaType) (IMFMediaType**) = nullptr;
        HRESULT (WINAPI* createMemoryBuffer) (DWORD, IMFMediaBuffer**) = nullptr;
        HRESULT (WINAPI* createSample) (IMFSample**) = nullptr;
        HRESULT (WINAPI* createSinkWriterFromURL) (LPCWSTR, IMFByteStream*, IMFAttributes*, IMFSinkWriter**) = nullptr;

        MediaFoundation()
        {
            // The names are read here, once per writer, so a test has to change the hooks before
            // it creates the writer.
            plat = LoadLibraryExW (testHooks().mfplatDll.toWideCharPointer(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
            readWrite = LoadLibraryExW (testHooks().mfreadwriteDll.toWideCharPointer(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
            // The chain stops at the first export that isn't found and leaves the later pointers
            // null, so one missing function counts as no Media Foundation at all.
            loaded = plat != nullptr && readWrite != nullptr
                  && bind (plat, "MFStartup", startup)
                  && bind (plat, "MFShutdown", shutdown)
                  && bind (plat, "MFCreateAttributes", createAttributes)
                  && bind (plat, "MFCreateMediaType", createMediaType)
                  && bind (plat, "MFCreateMemoryBuffer", createMemoryBuffer)
                  && bind (plat, "MFCreateSample", createSample)
                  && bind (readWrite, "MFCreateSinkWriterFromURL", createSinkWriterFromURL);
        }

        ~MediaFoundation()
        {
            // One DLL can be loaded while the other is missing, so each handle is checked by
            // itself.
            if (readWrite != nullptr)
                FreeLibrary (readWrite);
            if (plat != nullptr)
                FreeLibrary (plat);
        }

        MediaFoundation (const MediaFoundation&) = delete;
        MediaFoundation& operator= (const MediaFoundation&) = delete;

        bool isLoaded() const noexcept { return loaded; }

    private:
        // Function is deduced from the member passed in. The cast checks nothing, so the member's
        // declared signature and calling convention must match the export exactly.
        template <typename Function>
        static bool bind (HMODULE module, const char* name, Function& function)
        {
            const auto address = GetProcAddress (module, name);
            function = reinterpret_cast<Function> (reinterpret_cast<void*> (address));
            return address != nullptr;
        }

        HMODULE plat = nullptr;
        HMODULE readWrite = nullptr;
        bool loaded = false;
    };

    constexpr ULONG mfVersion = 0x20070;
    constexpr DWORD mfStartupFull = 0;
    constexpr UINT32 progressive = 2; // MFVideoInterlace_Progressive

    // The constructor does the whole opening, and a non-null sinkWriter afterwards is the only
    // sign that it worked. Frames and audio both go through writeSample, each with its own stream
    // index and counter; finish and abort drop sinkWriter, which closes the writer for good.
    class WinWriter final : public VideoWriter
    {
    public:
        WinWriter (const juce::File& file, int w, int h, int framesPerSecond)
            : width (w), height (h), fps (framesPerSecond), target (file)
        {
            // Succeeds also when the thread already has COM in this mode, and that call needs its
            // own CoUninitialize. It fails when the thread was set up as single-threaded
            // apartment; then nothing may be undone, hence the flag.
            comInitialised = SUCCEEDED (CoInitializeEx (nullptr, COINIT_MULTITHREADED));

            // isLoaded() has to come first, since startup may be a null pointer.
            if (! mf.isLoaded() || FAILED (mf.startup (mfVersion, mfStartupFull)))
            {
                error.opening (text::noMediaFoundation);
                return;
            }
            mfStarted = true;

            // Hardware encoders first, then a second complete attempt with hardware transforms
            // off. Clearing the error each time means the software attempt's reason is the one
            // reported when both fail.
            for (const bool hardware : { true, false })
            {
                error.clear();
                sinkWriter.reset();
                target.clearBeforeAttempt();
                if (openSinkWriter (hardware))
                    return;
                // Released before the file is removed, because a sink writer that still has the
                // file open would keep Windows from deleting it. It also makes isOpen() false
                // after an attempt that failed halfway.
                sinkWriter.reset();
                target.removeAfterFailedOpening();
            }

            if (error.isEmpty())
                error.opening (text::cantStartEncoder);
        }

        ~WinWriter() override
        {
            // The order matters: the sink writer has to go while Media Foundation is still
            // running, then Media Foundation, then COM. Each of the last two is undone only if its
            // start succeeded.
            sinkWriter.reset();
            if (mfStarted)
                mf.shutdown();
            if (comInitialised)
                CoUninitialize();
        }

        bool isOpen() const noexcept { return (bool) sinkWriter; }

        bool addVideoFrame (const juce::Image& frame) override
        {
            // A closed writer returns false without setting a text, so the reason recorded earlier
            // remains.
            if (! isOpen())
                return false;
            // Checked here because the fill step below ignores copyFrame's result: with a null
            // image the buffer would be sent unfilled.
            if (! frame.isValid())
                return error.writing (text::cantAddFrame);

            // One frame takes 1080 × 1920 × 4 = 8,294,400 bytes. The start is computed from the
            // frame count, not by adding durations, so truncation doesn't pile up: frame 3 starts
            // at 1,000,000, while three durations of 333,333 add up to 999,999.
            return writeSample (videoStream, (DWORD) width * (DWORD) height * 4, framesWritten, 1,
                                frameTime (framesWritten, fps), frameTime (1, fps), text::cantAddFrame,
                                [&] (BYTE* bytes) { copyFrame (frame, bytes, width, height, width * 4); });
        }

        bool addAudio (const float* left, const float* right, int numSamples) override
        {
            if (! isOpen())
                return false;
            // An empty block is no failure. A negative count would turn into a huge buffer size in
            // the cast to DWORD.
            if (numSamples <= 0)
                return true;

            // x86 is little-endian, so the words go straight into the buffer in PCM's byte order.
            return writeSample (audioStream, (DWORD) numSamples * 4, audioFramesWritten, numSamples,
                                audioTime (audioFramesWritten), audioTime (numSamples), text::cantAddAudio,
                                [&] (BYTE* bytes) { interleavePcm16 (left, right, numSamples, reinterpret_cast<int16_t*> (bytes)); });
        }

        bool finish() override
        {
            if (! isOpen())
                return false;
            // Finalize completes the MP4 and needs the live sink writer, so its result is saved
            // before the release. A second finish finds the writer closed and returns false.
            const bool finalized = SUCCEEDED (sinkWriter->Finalize());
            sinkWriter.reset();
            return finalized || error.writing (text::didntFinish);
        }

        void abort() override { sinkWriter.reset(); }

        juce::String getError() const override { return error.get(); }

    private:
        // One sample of size bytes, filled by fill, stamped time and lasting duration (100 ns units);
        // counter moves on by advance once the sample exists. A fresh buffer and sample every time.
        template <typename Fill>
        bool writeSample (DWORD stream, DWORD size, int64_t& counter, int64_t advance, int64_t time, int64_t duration,
                          const char* failure, Fill&& fill)
        {
            // These holders release their references on return; the sample keeps its own reference
            // to the buffer, and so the data lives as long as the sample is in use.
            Com<IMFMediaBuffer> buffer;
            BYTE* bytes = nullptr;
            if (FAILED (mf.createMemoryBuffer (size, buffer.out())) || FAILED (buffer->Lock (&bytes, nullptr, nullptr)))
                return error.writing (text::outOfMemory);
            fill (bytes);
            buffer->Unlock();
            // A new memory buffer has a current length of 0 whatever its capacity; without this
            // the sample would count as empty.
            buffer->SetCurrentLength (size);

            Com<IMFSample> sample;
            if (FAILED (mf.createSample (sample.out())))
                return error.writing (text::outOfMemory);
            sample->AddBuffer (buffer.get());
            sample->SetSampleTime (time);
            sample->SetSampleDuration (duration);
            counter += advance;

            if (FAILED (sinkWriter->WriteSample (stream, sample.get())))
                return error.writing (failure);
            return true;
        }

        // One opening attempt; each failing step sets its own text.
        bool openSinkWriter (bool hardware)
        {
            Com<IMFAttributes> attributes;
            if (FAILED (mf.createAttributes (attributes.out(), 1)) || ! attributes)
                return error.opening (text::noMediaFoundation);
            attributes->SetUINT32 (MF_READWRITE_ENABLE_HARDWARE_TRANSFORMS, hardware ? 1 : 0);

            sinkWriter.reset();
            const auto path = target.get().getFullPathName();
            // With no byte stream given, the sink writer creates the file itself and picks the
            // container from the name's extension, so target needs an .mp4 name.
            if (FAILED (mf.createSinkWriterFromURL (path.toWideCharPointer(), nullptr, attributes.get(), sinkWriter.out())) || ! sinkWriter)
                return error.opening (text::cantCreateFile);

            Com<IMFMediaType> videoOut;
            // AddStream takes the encoded type and supplies the stream index, which
            // SetInputMediaType and later WriteSample need. Both streams must be complete before
            // BeginWriting.
            if (! makeVideoType (videoOut, true) || FAILED (sinkWriter->AddStream (videoOut.get(), &videoStream)))
                return error.opening (text::noH264);

            Com<IMFMediaType> videoIn;
            if (! makeVideoType (videoIn, false) || FAILED (sinkWriter->SetInputMediaType (videoStream, videoIn.get(), nullptr)))
                return error.opening (text::videoFormat);

            Com<IMFMediaType> audioOut;
            if (! makeAudioType (audioOut, true) || FAILED (sinkWriter->AddStream (audioOut.get(), &audioStream)))
                return error.opening (text::noAac);

            Com<IMFMediaType> audioIn;
            if (! makeAudioType (audioIn, false) || FAILED (sinkWriter->SetInputMediaType (audioStream, audioIn.get(), nullptr)))
                return error.opening (text::audioFormat);

            // The hook is tested first, so BeginWriting isn't called when a test forces the
            // failure. sinkWriter is still set on this path; the constructor releases it.
            if (testHooks().failStartWriting || FAILED (sinkWriter->BeginWriting()))
                return error.opening (text::cantStartWriting);
            return true;
        }

        // The returned pointer is borrowed: type keeps the reference, so the pointer is valid only
        // as long as type holds it.
        IMFMediaType* newType (Com<IMFMediaType>& type, REFGUID major, REFGUID subtype)
        {
            if (FAILED (mf.createMediaType (type.out())) || ! type)
                return nullptr;
            type->SetGUID (MF_MT_MAJOR_TYPE, major);
            type->SetGUID (MF_MT_SUBTYPE, subtype);
            return type.get();
        }

        // The encoded H.264 type, or the RGB32 frames handed to it (top row first).
        bool makeVideoType (Com<IMFMediaType>& type, bool encoded)
        {
            auto* t = newType (type, MFMediaType_Video, encoded ? MFVideoFormat_H264 : MFVideoFormat_RGB32);
            if (t == nullptr)
                return false;
            if (encoded)
                t->SetUINT32 (MF_MT_AVG_BITRATE, (UINT32) videoBitRate);
            t->SetUINT32 (MF_MT_INTERLACE_MODE, progressive);
            // A positive stride, 1080 × 4 = 4320 bytes, declares rows from the top down; RGB would
            // otherwise be taken as bottom-up and the picture turned over. It must equal the
            // stride addVideoFrame gives copyFrame.
            if (! encoded)
                t->SetUINT32 (MF_MT_DEFAULT_STRIDE, (UINT32) (width * 4));
            // This and the ratio helpers are inline functions of the header, so they need no entry
            // in MediaFoundation.
            MFSetAttributeSize (t, MF_MT_FRAME_SIZE, (UINT32) width, (UINT32) height);
            MFSetAttributeRatio (t, MF_MT_FRAME_RATE, (UINT32) fps, 1);
            MFSetAttributeRatio (t, MF_MT_PIXEL_ASPECT_RATIO, 1, 1);
            return true;
        }

        // The encoded raw-AAC type, or the 16-bit stereo PCM handed to it.
        bool makeAudioType (Com<IMFMediaType>& type, bool encoded)
        {
            auto* t = newType (type, MFMediaType_Audio, encoded ? MFAudioFormat_AAC : MFAudioFormat_PCM);
            if (t == nullptr)
                return false;
            t->SetUINT32 (MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
            t->SetUINT32 (MF_MT_AUDIO_SAMPLES_PER_SECOND, (UINT32) audioSampleRate);
            t->SetUINT32 (MF_MT_AUDIO_NUM_CHANNELS, 2);
            if (! encoded)
                t->SetUINT32 (MF_MT_AUDIO_BLOCK_ALIGNMENT, 4);
            // Bytes, not bits: 192,000 / 8 = 24,000 for the AAC stream, and 48,000 × 4 = 192,000
            // for PCM, where a stereo frame is two 2-byte words.
            t->SetUINT32 (MF_MT_AUDIO_AVG_BYTES_PER_SECOND, encoded ? (UINT32) (audioBitRate / 8) : (UINT32) (audioSampleRate * 4));
            if (encoded)
                t->SetUINT32 (MF_MT_AAC_PAYLOAD_TYPE, 0);
            return true;
        }

        const int width, height, fps;
        int64_t framesWritten = 0;
        int64_t audioFramesWritten = 0;
        ErrorText error;
        bool comInitialised = false;
        bool mfStarted = false;
        // Declared before mf and therefore destroyed after it, which is why the destructor's body
        // must release it: otherwise Release would run with the DLLs already freed.
        Com<IMFSinkWriter> sinkWriter;
        DWORD videoStream = 0;
        DWORD audioStream = 0;

        MediaFoundation mf; // loaded before the constructor's body runs, freed after the destructor's
        TargetFile target;
    };
}

std::unique_ptr<VideoWriter> VideoWriter::create (const juce::File& file, juce::String& error)
{
    // A writer that didn't open is destroyed inside openedOrNull once its text is copied; error is
    // left untouched on success.
    return mp4::openedOrNull (std::make_unique<WinWriter> (file, mp4::frameWidth, mp4::frameHeight, mp4::framesPerSecond), error);
}

} // namespace viz

#endif
