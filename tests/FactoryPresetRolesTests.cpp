/*
 * Checks that the vocal presets of a family can be computed from its lead chain by editing the
 * chain's text. Decimal helpers scale or shift single numbers, and deriveRole changes, appends or
 * removes items. The Melodic Trap results are compared with literal strings and with the shipped
 * rows, the lead at 2728 and its five roles at 2729 to 2733. Since texts are compared, item order
 * and number spelling count as much as value.
 */
#include "FactoryPresetsExpected.h"

//==============================================================================
TEST (FactoryPresetRoles, ScaledAndShiftedNumbersAreWrittenExactly)
{
    // The second table reuses factor as the number to add.
    struct Case { const char* value; const char* factor; const char* expected; };
    // The results have at most three decimals and no trailing zeros: 0.5 x 1.2 is written 0.6.
    const Case scaled[] = {
        { "0.15", "0.45", "0.068" }, // 0.0675: the half goes up
        { "0.22", "0.45", "0.099" },
        { "0.22", "1.2", "0.264" },
        { "0.25", "0.45", "0.113" }, // 0.1125
        { "0.35", "0.45", "0.158" }, // 0.1575
        { "0.3", "1.2", "0.36" },
        { "0.1", "1.3", "0.13" },
        { "0.5", "1.2", "0.6" },
        { "0.25", "1.2", "0.3" },
        { "0.2", "0.45", "0.09" },
        { "0.4", "1.3", "0.52" },
    };
    for (const auto& c : scaled)
        EXPECT_EQ (roles::scaleText (c.value, c.factor), c.expected) << c.value << " x " << c.factor;

    const Case shifted[] = {
        { "6", "1", "7" }, { "2.5", "1", "3.5" }, { "-19", "-0.5", "-19.5" },
        { "-20", "-1.5", "-21.5" }, { "-19", "-1", "-20" }, { "-18", "-0.5", "-18.5" },
    };
    for (const auto& c : shifted)
        EXPECT_EQ (roles::addText (c.value, c.factor), c.expected) << c.value << " + " << c.factor;
}

TEST (FactoryPresetRoles, MelodicTrapFamily)
{
    const auto& t = table();
    // This check is fatal because all the roles below are derived from this lead.
    ASSERT_EQ (t[2728].vox, melodicTrapLead);

    // The Verse raises c2 from 6 to 7, scales the third pp number to 0.15 x 0.45 = 0.0675, written
    // 0.068, and the second plate number to 0.22 x 0.45 = 0.099, then appends slaps.
    const std::string verse = roles::deriveRole (melodicTrapLead, roles::VocalRole::verse);
    EXPECT_EQ (verse, melodicTrapHead + "hpf=120;c1=-22:4:5:90:4;c2=7;drive=2.0;gritmix=0.25;exc=0.7;"
                      "eq=1:220:-4,1:1200:-1,1:3800:3,2:9000:5;level=-19;pp=0.75:0.3:0.068:0.7;"
                      "plate=1.8:0.099:400:7000;slaps=55:0.08:0");
    EXPECT_EQ (str (t[2729].vox), verse);

    // The same two numbers grow by 1.2 here, 0.15 to 0.18 and 0.22 to 0.264, and level moves by
    // -0.5.
    const std::string hook = roles::deriveRole (melodicTrapLead, roles::VocalRole::hookDouble);
    EXPECT_EQ (hook, melodicTrapHead + "hpf=120;c1=-22:4:5:90:4;c2=6;drive=2.0;gritmix=0.25;exc=0.7;"
                     "eq=1:220:-4,1:1200:-1,1:3800:3,2:9000:5;level=-19.5;pp=0.75:0.3:0.18:0.7;"
                     "plate=1.8:0.264:400:7000;double=0.42;micro=0.22");
    EXPECT_EQ (str (t[2730].vox), hook);

    // The Adlib gets a new hpf and new pp numbers, keeps plate as it is and lowers level by 1.
    const std::string adlib = roles::deriveRole (melodicTrapLead, roles::VocalRole::adlib);
    EXPECT_EQ (adlib, melodicTrapHead + "hpf=220;c1=-22:4:5:90:4;c2=6;drive=2.0;gritmix=0.25;exc=0.7;"
                      "eq=1:220:-4,1:1200:-1,1:3800:3,2:9000:5;level=-20;pp=0.5:0.45:0.32:0.55;"
                      "plate=1.8:0.22:400:7000;hp2=350;lp2=7500;dry=0.6;double=0.35");
    EXPECT_EQ (str (t[2731].vox), adlib);

    // The factor is 1.3 here, giving 0.195 and 0.286, and level falls by 1.5.
    const std::string stack = roles::deriveRole (melodicTrapLead, roles::VocalRole::backingStack);
    EXPECT_EQ (stack, melodicTrapHead + "hpf=200;c1=-22:4:5:90:4;c2=6;drive=2.0;gritmix=0.25;exc=0.7;"
                      "eq=1:220:-4,1:1200:-1,1:3800:3,2:9000:5;level=-20.5;pp=0.75:0.3:0.195:0.7;"
                      "plate=1.8:0.286:400:7000;hp2=280;dry=0.6;layers=7:0.28,12:0.24;chorus=0.25;double=0.4");
    EXPECT_EQ (str (t[2732].vox), stack);

    // With pp and plate removed, level becomes the last item, so no semicolon may be left behind
    // it.
    const std::string dry = roles::deriveRole (melodicTrapLead, roles::VocalRole::dryComp);
    EXPECT_TRUE (endsWith (dry, "level=-19")) << dry;
    EXPECT_EQ (dry, melodicTrapHead + "hpf=120;c1=-22:4:5:90:4;c2=6;drive=2.0;gritmix=0.25;exc=0.7;"
                    "eq=1:220:-4,1:1200:-1,1:3800:3,2:9000:5;level=-19");
    EXPECT_EQ (str (t[2733].vox), dry);
}

TEST (FactoryPresetRoles, EditsInPlaceKeepTheOrderAndOnlyMissingItemsAreAppended)
{
    // Plugg has a chorus of its own: the Backing Stack rewrites it where it stands.
    const auto& t = table();
    const std::string plugg = str (t[2734].vox);
    const std::string stack = roles::deriveRole (plugg, roles::VocalRole::backingStack);
    const auto keys = specKeys (stack);
    // Plugg's 19 items become 23. The four new ones follow chorus, pp and plate, which shows that
    // chorus was not moved to the end.
    const std::vector<std::string> tail (keys.end() - 7, keys.end());
    EXPECT_EQ (tail, (std::vector<std::string> { "chorus", "pp", "plate", "hp2", "dry", "layers", "double" }));
    EXPECT_EQ (specValue (stack, "chorus"), "0.25");

    // A base with slaps keeps them in the Verse; Rage's room is its wet amount.
    const std::string rage = str (t[2740].vox);
    const std::string verse = roles::deriveRole (rage, roles::VocalRole::verse);
    EXPECT_EQ (specValue (verse, "slaps"), "45:0.12:0");
    // Only the second number is scaled: 0.12 x 0.45 = 0.054.
    EXPECT_EQ (specValue (verse, "room"), "0.3:0.054");
    EXPECT_EQ (specKeys (verse), specKeys (rage));

    // Cloud Rap's low-pass is replaced by the Adlib's, in place.
    const std::string cloud = str (t[2746].vox);
    const std::string adlib = roles::deriveRole (cloud, roles::VocalRole::adlib);
    EXPECT_EQ (specValue (adlib, "lp2"), "7500");
    // In the lead, lp2 also stands at place 16, right after level at 15.
    EXPECT_EQ (specKeys (adlib)[16], "lp2");

    // The Dry Comp drops every echo, reverb and modulation item, wherever it stood.
    for (const auto& f : expectedFamilies)
    {
        const auto dry = specKeys (roles::deriveRole (f.lead, roles::VocalRole::dryComp));
        for (const char* gone : { "pp", "plate", "tape", "room", "chorus", "slaps", "e16", "flange" })
            EXPECT_EQ (std::count (dry.begin(), dry.end(), gone), 0) << f.name << " keeps " << gone;
    }
}
