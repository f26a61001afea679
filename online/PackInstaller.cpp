/*
 * Downloads a pack, writes its presets as files and reports the outcome. downloadPack collects the
 * folder and texts it needs, then launches a job that requests the pack and hands the raw reply to
 * installPack. installPack checks the reply, writes the files and returns a count with a message
 * for the case that nothing was written. showPackInstallResult builds a callback of the form
 * downloadPack expects, which shows that outcome in a box. A count above 0 means success
 * throughout.
 */
#include "online/PackInstaller.h"

#include "online/PackCatalogue.h"
#include "online/UsageTracker.h"
#include "online/WebService.h"
#include "processor/TextNumbers.h"
#include "userfiles/UserFileIO.h"
#include "userfiles/UserPresetFile.h"

namespace torvelin
{

juce::File packPresetFolder (const juce::File& packs, const juce::String& packName, int packNumber)
{
    const auto folder = childPath (packs, juce::File::createLegalFileName (packName));
    // childPath gives an empty File for a name it cannot use. Pack 7 with such a name goes into
    // "PACK 7" instead, so there is still a folder of its own.
    return folder != juce::File() ? folder : childPath (packs, "PACK " + juce::String (packNumber));
}

juce::File packsFolder()
{
    return childPath (userPresetsFolder(), "PACKS");
}

namespace packs
{

namespace
{
    constexpr int installTimeoutMs = 10000, replyCharLimit = 2000000;

    // Empty until a test sets it; while it is empty the real message box is shown.
    ResultBoxHook& boxHook()
    {
        static ResultBoxHook hook;
        return hook;
    }
}

// Everything it needs comes in as arguments, so it can run away from the message thread and with a
// made-up reply and folder.
InstallResult installPack (int pack, bool opened, int status, const juce::String& body, const juce::File& packs,
                           const juce::String& host, const juce::String& email)
{
    InstallResult result;
    if (opened && status == 200)
    {
        const auto reply = torvelin::parseJson (body);
        const int n = (int) reply["n"];
        const auto name = reply["name"].toString().trim().substring (0, 40);
        const auto* presets = reply["presets"].getArray();
        // The number must be the one asked for, so an answer for another pack writes nothing. The
        // name has to be non-empty because it names the folder and is stored with each preset.
        if (n == pack && name.isNotEmpty() && presets != nullptr)
        {
            const auto folder = packPresetFolder (packs, name, n);
            folder.createDirectory();
            for (const auto& object : *presets)
            {
                const auto preset = presetFromJson (object, name, n);
                // A name that is no file name here (".." and the like) counts as a failed write.
                const auto target = childPath (folder, presetFileName (preset.name));
                // Only successful writes are counted. One failure does not stop the rest, so 9
                // files out of 10 is reported as 9 added.
                if (writePresetFile (preset, name, PackAttribute::third, target))
                    ++result.count;
            }
        }
    }
    // Reached by a refused request, an unusable reply, an empty preset list or writes that all
    // failed. A status of 0 is worded as no connection; an unusable reply with status 200 shows
    // "(200)".
    if (result.count == 0)
        result.text = status != 0 ? "The download didn't work (" + juce::String (status) + "). Write to " + email + "."
                                            : "Can't reach " + host + ". Check your internet and try again.";
    return result;
}

void downloadPack (int pack, std::function<void (int, const juce::String&)> onDone)
{
    // Resolved here, on the message thread: the install thread works on its own copies only.
    const auto packs = packsFolder();
    const auto id = usage::usageId();
    const auto host = juce::URL (serviceBaseAddress()).getDomain();
    const auto email = supportEmail();
    // Captured by value because downloadPack has returned by the time the job runs. The
    // InstallResult passed last has count 0 and the same text as a service that could not be
    // reached.
    web::launch<InstallResult> ([=] {
                                    juce::StringPairArray query;
                                    query.set ("n", juce::String (pack));
                                    query.set ("i", id);
                                    const auto reply = web::getFromService ("/api/pack", query, installTimeoutMs, replyCharLimit, true);
                                    return installPack (pack, reply.opened, reply.status, reply.text, packs, host, email);
                                },
                                [onDone] (InstallResult r) { onDone (r.count, r.text); },
                                InstallResult { 0, "Can't reach " + host + ". Check your internet and try again." });
}

std::function<void (int, const juce::String&)> showPackInstallResult (juce::Component::SafePointer<juce::Component> component,
                                                                      std::function<void (int)> further)
{
    return [component, further] (int count, const juce::String& text) {
        // Called before the box appears, so the caller's follow-up does not wait for OK. After a
        // failure it is not called.
        if (count > 0 && further)
            further (count);
        const auto message = count > 0 ? juce::String (count) + " pack presets added. Find them in the preset menu under PACKS." : text;
        // Looked up after further has run, since that call may have deleted the component; the
        // pointer is then null.
        auto* attached = component.getComponent();
        // A hook takes the place of the box, so the keyboard focus step below is skipped as well.
        if (auto& hook = boxHook())
        {
            hook ("TORVELIN Packs", message, { "OK" }, attached);
            return;
        }
        auto options = juce::MessageBoxOptions()
                           .withIconType (juce::MessageBoxIconType::NoIcon)
                           .withTitle ("TORVELIN Packs")
                           .withMessage (message)
                           .withButton ("OK")
                           .withAssociatedComponent (attached);
        // Once the box is answered, the keys go back to where the install started (the store's Escape).
        // (after the box itself has gone, which happens once this answer has run).
        juce::AlertWindow::showAsync (options, [component] (int) {
            juce::MessageManager::callAsync ([component] {
                // Looked up again because the component may have been deleted or hidden while the
                // box was open.
                if (auto* c = component.getComponent(); c != nullptr && c->isShowing() && c->getWantsKeyboardFocus())
                    c->grabKeyboardFocus();
            });
        });
    };
}

void setResultBoxForTesting (ResultBoxHook hook)
{
    // Passing an empty hook brings the real box back.
    boxHook() = std::move (hook);
}

} // namespace packs
} // namespace torvelin
