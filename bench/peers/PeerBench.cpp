// torvelin_peer_bench: times an LV2 plug-in on the input our mix-rack benchmarks use, so that our
// own costs can be reported as ratios to open-source peers measured in the same run on the same
// pinned core (the machine is shared, so absolute figures swing between runs; ratios hold).
//
//   torvelin_peer_bench URI [--seconds S] [--block B] [--rate R] [--warmup S] [--ftz]
//                           [--set SYMBOL=VALUE]...
//
// The plug-in runs on 48 kHz stereo swelling noise in B-sample blocks (default 30 s of audio,
// 512-sample blocks) after an untimed warm-up. Its cost is the steady-clock time summed around the
// run calls divided by the audio's duration, as a percentage of one core (load_pct), the same
// measure as the benchmarks' load_pct counters; the thread's CPU time over the whole timed loop
// (the input copies and the worker included) is printed beside it (cpu_load_pct). Work the plug-in schedules on the worker runs between blocks,
// outside the timed calls, as a host's worker thread would.

#include "bench/SwellingNoise.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <xmmintrin.h>
#include <pmmintrin.h>

namespace
{
    // The smallest URID map a plug-in can live with: one number per URI, stable for the run.
    struct UridMap
    {
        std::map<std::string, LV2_URID> ids;
        // Slot 0 is taken from the start because LV2 reserves URID 0 for "no URID"; the first
        // mapped URI therefore gets 1.
        std::vector<std::string> uris { "" };

        LV2_URID map (const char* uri)
        {
            auto found = ids.find (uri);
            if (found != ids.end())
                return found->second;
            uris.emplace_back (uri);
            // The URI has just been appended, so its index is size - 1. A URI seen before returned
            // above with its old number, which keeps numbers stable.
            return ids[uri] = (LV2_URID) (uris.size() - 1);
        }
        const char* unmap (LV2_URID id) const { return id < uris.size() ? uris[id].c_str() : nullptr; }

        // LV2 calls plain C functions with an opaque handle; these two turn the handle back into
        // the UridMap it was given as.
        static LV2_URID mapFn (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); }
        static const char* unmapFn (LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<UridMap*> (h)->unmap (id); }
    };

    // Requests the plug-in schedules while running; answered between blocks.
    struct Worker
    {
        std::vector<std::vector<uint8_t>> requests, responses;
        // Counts requests from the warm-up too, since it is not reset before the timed blocks.
        long scheduled = 0;

        static LV2_Worker_Status schedule (LV2_Worker_Schedule_Handle h, uint32_t size, const void* data)
        {
            auto* w = static_cast<Worker*> (h);
            auto* bytes = static_cast<const uint8_t*> (data);
            // The bytes are copied because LV2 lets the plug-in reuse its data as soon as this
            // call returns, while the request waits until serve().
            w->requests.emplace_back (bytes, bytes + size);
            ++w->scheduled;
            return LV2_WORKER_SUCCESS;
        }
        static LV2_Worker_Status respond (LV2_Worker_Respond_Handle h, uint32_t size, const void* data)
        {
            auto* bytes = static_cast<const uint8_t*> (data);
            static_cast<Worker*> (h)->responses.emplace_back (bytes, bytes + size);
            return LV2_WORKER_SUCCESS;
        }

        // Plays the host's worker on the main thread once a block has run: first all the work,
        // then the responses it produced, then end_run. Without a worker interface there is nobody
        // to call, so it returns at once.
        void serve (const LV2_Worker_Interface* iface, LV2_Handle instance)
        {
            if (iface == nullptr)
                return;
            // The list is moved to a local before the calls, so a request made while they run goes
            // into the emptied member and waits for the next serve() instead of growing the vector
            // being walked. clear() is there because a moved-from vector's content is unspecified.
            auto pending = std::move (requests);
            requests.clear();
            for (auto& r : pending)
                iface->work (instance, respond, this, (uint32_t) r.size(), r.data());
            auto answers = std::move (responses);
            responses.clear();
            for (auto& r : answers)
                iface->work_response (instance, (uint32_t) r.size(), r.data());
            // end_run is optional in LV2, hence the test. It is called after every block, also
            // when there were no responses.
            if (iface->end_run != nullptr)
                iface->end_run (instance);
        }
    };

    struct Options
    {
        std::string uri;
        double seconds = 30.0, warmup = 2.0, rate = 48000.0;
        int block = 512;
        bool ftz = false;
        std::vector<std::pair<std::string, float>> settings;
    };

    [[noreturn]] void fail (const std::string& message)
    {
        std::fprintf (stderr, "torvelin_peer_bench: %s\n", message.c_str());
        std::exit (1);
    }

    Options parse (int argc, char** argv)
    {
        Options o;
        for (int i = 1; i < argc; ++i)
        {
            const std::string a = argv[i];
            // Takes the option's value by advancing the main loop's own index, so the loop does
            // not read the value again as an argument.
            auto value = [&]() -> std::string {
                if (i + 1 >= argc)
                    fail ("missing value after " + a);
                return argv[++i];
            };
            if (a == "--seconds") o.seconds = std::atof (value().c_str());
            else if (a == "--warmup") o.warmup = std::atof (value().c_str());
            else if (a == "--rate") o.rate = std::atof (value().c_str());
            else if (a == "--block") o.block = std::atoi (value().c_str());
            else if (a == "--ftz") o.ftz = true;
            else if (a == "--set")
            {
                const auto s = value();
                const auto eq = s.find ('=');
                // An empty symbol is refused along with a missing sign. The split is at the first
                // "=", so gain=0.5 becomes the symbol gain and the value 0.5.
                if (eq == std::string::npos || eq == 0)
                    fail ("--set wants SYMBOL=VALUE, not " + s);
                o.settings.emplace_back (s.substr (0, eq), (float) std::atof (s.c_str() + eq + 1));
            }
            else if (! a.empty() && a[0] != '-' && o.uri.empty()) o.uri = a;
            else fail ("unknown argument " + a);
        }
        if (o.uri.empty())
            fail ("usage: torvelin_peer_bench URI [--seconds S] [--block B] [--rate R] [--warmup S] [--ftz] [--set SYMBOL=VALUE]...");
        // atof and atoi give 0 for text that is no number, which block, seconds and rate refuse
        // here, while a warm-up of 0 is valid and means none. The negated comparisons also refuse
        // NaN.
        if (o.block < 1 || o.block > 65536 || ! (o.seconds > 0.0) || ! (o.rate > 0.0) || o.warmup < 0.0)
            fail ("block, seconds, rate or warm-up out of range");
        return o;
    }

    // CPU time of the calling thread alone: time spent waiting or preempted does not count, unlike
    // with the steady clock.
    double threadSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
    }

    // There is one of these per port, whatever its kind. Storage stays empty for ports that are
    // not atom ports, and runBlock uses that to skip them.
    struct AtomBuffer
    {
        std::vector<uint64_t> storage; // 8-byte aligned, as atoms must be
        bool output = false;
        LV2_Atom* atom() { return reinterpret_cast<LV2_Atom*> (storage.data()); }
    };
}

int main (int argc, char** argv)
{
    const auto opt = parse (argc, argv);
    if (opt.ftz)
    {
        // These modes belong to the thread, and this thread also instantiates, runs and serves the
        // plug-in, so all of it sees them. The first flushes denormal results to zero, the second
        // reads denormal inputs as zero.
        _MM_SET_FLUSH_ZERO_MODE (_MM_FLUSH_ZERO_ON);
        _MM_SET_DENORMALS_ZERO_MODE (_MM_DENORMALS_ZERO_ON);
    }

    LilvWorld* world = lilv_world_new();
    lilv_world_load_all (world);
    LilvNode* uriNode = lilv_new_uri (world, opt.uri.c_str());
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uriNode);
    if (plugin == nullptr)
        fail ("no LV2 plug-in " + opt.uri + " is installed");

    // The host's features: URID map/unmap, the worker, and the options a plug-in may ask for.
    UridMap urids;
    // The feature structs hold pointers to these locals, which must therefore outlive the
    // instance.
    LV2_URID_Map map { &urids, UridMap::mapFn };
    LV2_URID_Unmap unmap { &urids, UridMap::unmapFn };
    Worker worker;
    LV2_Worker_Schedule schedule { &worker, Worker::schedule };

    // The options below pass addresses, not values, so both need variables of exactly the type the
    // option declares: a 32-bit int and a float, not the double in opt.rate.
    const int32_t block = opt.block;
    const float rateFloat = (float) opt.rate;
    const LV2_URID atomInt = urids.map (LV2_ATOM__Int), atomFloat = urids.map (LV2_ATOM__Float);
    // The three block lengths are equal because every run call gets opt.block samples. The zeroed
    // last entry ends the list.
    const LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), atomInt, &block },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), atomInt, &block },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), atomInt, &block },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_PARAMETERS__sampleRate), sizeof (float), atomFloat, &rateFloat },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };

    // The features with a null pointer carry no data; listing them is the promise itself. The
    // fixed block length holds because a short last block is never run.
    const LV2_Feature mapFeature { LV2_URID__map, &map }, unmapFeature { LV2_URID__unmap, &unmap },
        scheduleFeature { LV2_WORKER__schedule, &schedule },
        optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) },
        boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr },
        fixedFeature { LV2_BUF_SIZE__fixedBlockLength, nullptr },
        rtFeature { LV2_CORE__isLive, nullptr };
    const LV2_Feature* features[] = { &mapFeature, &unmapFeature, &scheduleFeature, &optionsFeature,
                                      &boundedFeature, &fixedFeature, &rtFeature, nullptr };

    {
        // Compares each required feature with the offered list by URI, up to its null end, so that
        // a missing one is named before instantiation is tried.
        LilvNodes* required = lilv_plugin_get_required_features (plugin);
        LILV_FOREACH (nodes, it, required)
        {
            const char* feature = lilv_node_as_uri (lilv_nodes_get (required, it));
            bool offered = false;
            for (const LV2_Feature* const* f = features; *f != nullptr; ++f)
                offered = offered || std::strcmp ((*f)->URI, feature) == 0;
            if (! offered)
                fail (std::string ("the plug-in requires a feature this host does not offer: ") + feature);
        }
        lilv_nodes_free (required);
    }

    LilvInstance* instance = lilv_plugin_instantiate (plugin, opt.rate, features);
    if (instance == nullptr)
        fail ("the plug-in would not instantiate");
    // This is null for a plug-in without a worker, a case that serve() accepts.
    const auto* workerInterface = static_cast<const LV2_Worker_Interface*> (
        lilv_instance_get_extension_data (instance, LV2_WORKER__interface));

    // Every port gets a buffer: controls start at their defaults, then the --set values apply.
    LilvNode* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
    LilvNode* controlClass = lilv_new_uri (world, LV2_CORE__ControlPort);
    LilvNode* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
    LilvNode* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
    LilvNode* optionalProperty = lilv_new_uri (world, LV2_CORE__connectionOptional);

    const uint32_t numPorts = lilv_plugin_get_num_ports (plugin);
    // Sized once for all ports: the plug-in keeps the address of its element from connect_port, so
    // the vector must not be resized afterwards. The same goes for the atom buffers.
    std::vector<float> controls (numPorts, 0.0f);
    std::vector<AtomBuffer> atoms (numPorts);
    std::vector<std::vector<float>> audioIn, audioOut;
    std::vector<uint32_t> audioInPorts, audioOutPorts;
    std::map<std::string, uint32_t> controlInputs;

    const LV2_URID sequenceType = urids.map (LV2_ATOM__Sequence), chunkType = urids.map (LV2_ATOM__Chunk);
    constexpr size_t atomCapacity = 1 << 16;
    // Prepares an atom port for one run. An output announces its room as a chunk, 65,536 - 8 =
    // 65,528 bytes after the header; an input is an empty sequence whose size counts its body
    // alone. The plug-in overwrites an output's header, so this has to be repeated before each
    // block.
    auto resetAtom = [&] (AtomBuffer& a) {
        if (a.output)
        {
            a.atom()->type = chunkType;
            a.atom()->size = (uint32_t) (atomCapacity - sizeof (LV2_Atom));
        }
        else
        {
            a.atom()->type = sequenceType;
            a.atom()->size = sizeof (LV2_Atom_Sequence_Body);
            reinterpret_cast<LV2_Atom_Sequence*> (a.atom())->body = { 0, 0 };
        }
    };

    for (uint32_t p = 0; p < numPorts; ++p)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, p);
        const bool input = lilv_port_is_a (plugin, port, inputClass);
        const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
        if (lilv_port_is_a (plugin, port, audioClass))
        {
            (input ? audioInPorts : audioOutPorts).push_back (p);
            (input ? audioIn : audioOut).emplace_back ((size_t) opt.block, 0.0f);
        }
        else if (lilv_port_is_a (plugin, port, controlClass))
        {
            LilvNode* def = nullptr;
            // Only the default is asked for. A port that declares none keeps the 0 its control was
            // created with.
            lilv_port_get_range (plugin, port, &def, nullptr, nullptr);
            if (def != nullptr)
            {
                controls[p] = lilv_node_as_float (def);
                lilv_node_free (def);
            }
            lilv_instance_connect_port (instance, p, &controls[p]);
            // Control outputs are connected as well but not entered here, so --set refuses them
            // like an unknown symbol.
            if (input)
                controlInputs[symbol] = p;
        }
        else if (lilv_port_is_a (plugin, port, atomClass))
        {
            atoms[p].storage.assign (atomCapacity / sizeof (uint64_t), 0);
            atoms[p].output = ! input;
            resetAtom (atoms[p]);
            lilv_instance_connect_port (instance, p, atoms[p].atom());
        }
        else if (! lilv_port_has_property (plugin, port, optionalProperty))
            fail ("port " + symbol + " is of a kind this host does not know");
    }
    // Audio buffers are connected after the port loop, when the lists of channels have stopped
    // growing.
    for (size_t i = 0; i < audioInPorts.size(); ++i)
        lilv_instance_connect_port (instance, audioInPorts[i], audioIn[i].data());
    for (size_t i = 0; i < audioOutPorts.size(); ++i)
        lilv_instance_connect_port (instance, audioOutPorts[i], audioOut[i].data());
    if (audioInPorts.empty() || audioOutPorts.empty())
        fail ("the plug-in has no audio input or output");

    for (const auto& [symbol, value] : opt.settings)
    {
        const auto found = controlInputs.find (symbol);
        if (found == controlInputs.end())
            fail ("the plug-in has no control input " + symbol);
        // Writes straight into the connected float, before activation. The value is not clamped to
        // the port's range, and when a symbol is given twice the last one wins.
        controls[found->second] = value;
    }

    std::vector<float> left ((size_t) torvelin::bench::swellingNoiseLength), right (left.size());
    torvelin::bench::fillSwellingNoise (left.data(), right.data(), (int) left.size());
    const float* source[2] = { left.data(), right.data() };

    lilv_instance_activate (instance);

    size_t position = 0;
    auto runBlock = [&] (double& seconds) {
        // Inputs take left and right in turn: a mono plug-in gets left, a third input gets left
        // again. The copy happens before the clock starts.
        for (size_t ch = 0; ch < audioIn.size(); ++ch)
            std::memcpy (audioIn[ch].data(), source[ch % 2] + position, sizeof (float) * (size_t) opt.block);
        position = (position + (size_t) opt.block) % left.size();
        // Goes back to the start when a whole block no longer fits. With 1,000 samples and blocks
        // of 300 the positions would be 0, 300, 600, 0, and the last 100 samples stay unused.
        if (position + (size_t) opt.block > left.size())
            position = 0;
        for (auto& a : atoms)
            if (! a.storage.empty())
                resetAtom (a);
        // Just the run call lies between the two clock readings; input copies, atom resets and the
        // worker stay outside.
        const auto start = std::chrono::steady_clock::now();
        lilv_instance_run (instance, (uint32_t) opt.block);
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        worker.serve (workerInterface, lilv_instance_get_handle (instance));
    };

    // The warm-up's output peak is printed as a sanity figure: it shows the plug-in made sound.
    double untimed = 0.0, peak = 0.0;
    // Rounded up to whole blocks: 2 s at 48 kHz in blocks of 512 is 187.5, so 188 run. A warm-up
    // of 0 runs none and leaves the printed peak at 0.
    const long warmupBlocks = (long) std::ceil (opt.warmup * opt.rate / opt.block);
    for (long b = 0; b < warmupBlocks; ++b)
    {
        runBlock (untimed);
        for (auto& out : audioOut)
            for (float s : out)
                peak = std::fmax (peak, std::fabs ((double) s));
    }

    const long blocks = (long) std::ceil (opt.seconds * opt.rate / opt.block);
    double seconds = 0.0;
    const double cpuStart = threadSeconds();
    for (long b = 0; b < blocks; ++b)
        runBlock (seconds);
    const double cpuSeconds = threadSeconds() - cpuStart;
    // The audio actually run, not the seconds asked for, so rounding does not distort the
    // percentages: 30 s becomes 2,813 blocks, about 30.005 s.
    const double audioSeconds = (double) blocks * opt.block / opt.rate;

    // The instance goes before the world, which owns the plug-in description it was made from.
    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);

    std::printf ("uri=%s block=%d audio_s=%.3f load_pct=%.4f cpu_load_pct=%.4f out_peak=%.4f worker_requests=%ld\n",
                 opt.uri.c_str(), opt.block, audioSeconds, 100.0 * seconds / audioSeconds,
                 100.0 * cpuSeconds / audioSeconds, peak, worker.scheduled);

    // These nodes were created here and are freed here. The plug-in and port pointers are borrowed
    // from the world and go with it.
    for (LilvNode* n : { uriNode, audioClass, controlClass, atomClass, inputClass, optionalProperty })
        lilv_node_free (n);
    lilv_world_free (world);
    return 0;
}
