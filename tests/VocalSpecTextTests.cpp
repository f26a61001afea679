/*
 * Checks the functions that read, change and write the spec text, without building a page. A spec
 * is a list of key=value items separated by semicolons; getSpecValue and setSpecValue work on that
 * text, while formatSpecValue turns the parsed parameters back into one item's value. What it
 * writes has to be readable by parseSpec.
 */
#include "VocalPageSpecs.h"

//==================================================================================================
// Spec text

TEST (VocalSpecText, ReadsAndWritesOneKey)
{
    // The last of several equal keys counts, and blanks around key and value are ignored. Keys are
    // case-sensitive.
    EXPECT_EQ (VocalView::getSpecValue ("a=1; c2 = 4 ;c2=9", "c2"), "9");
    EXPECT_EQ (VocalView::getSpecValue ("a=1; c2 = 4 ", "c2"), "4");
    EXPECT_EQ (VocalView::getSpecValue ("a=1;c2=4", "c3"), "");
    EXPECT_EQ (VocalView::getSpecValue ("a=1;c2;b=2", "c2"), "");
    EXPECT_EQ (VocalView::getSpecValue ("a=1;C2=4", "c2"), "");
    EXPECT_EQ (VocalView::getSpecValue ("", "c2"), "");

    struct Case { const char* spec; const char* key; const char* value; const char* result; };
    // The new value takes the place of the first match and later duplicates go, so 6 lands before
    // b=2. An empty value removes the key, an unknown key is added at the end, and empty items
    // vanish.
    const Case cases[] = {
        { "a=1;; c2=4 ;b=2;c2=9", "c2", "6", "a=1;c2=6;b=2" },
        { "a=1;; c2=4 ;b=2;c2=9", "c2", "", "a=1;b=2" },
        { "", "hpf", "120", "hpf=120" },
        { "", "hpf", "", "" },
        { "a=1;C2=4", "c2", "5", "a=1;C2=4;c2=5" },
        { "junk; x ;a=1", "a", "2", "junk;x;a=2" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (VocalView::setSpecValue (c.spec, c.key, c.value), c.result) << c.spec << " / " << c.key;
}

TEST (VocalSpecText, NumbersAreFourSignificantDigitsInAnyLocale)
{
    const CommaLocale comma;
    // Four significant digits turn 12000 into exponent form, which the parser accepts.
    EXPECT_EQ (VocalView::specNumber (12000.0), "1.2e+04");
    EXPECT_EQ (VocalView::specNumber (0.35f), "0.35");
    EXPECT_EQ (VocalView::specNumber (290.8f), "290.8");
    EXPECT_EQ (VocalView::specNumber (-20.0), "-20");
    EXPECT_EQ (VocalView::specNumber (2.5), "2.5");
    if (! comma.switched)
        GTEST_SKIP() << "no comma locale installed";
}

TEST (VocalSpecText, FormatsEachKeyAsTheParserReadsIt)
{
    VoxParams v;
    EXPECT_EQ (VocalView::formatSpecValue (v, "c1"), "-20:3:10:120:3");
    EXPECT_EQ (VocalView::formatSpecValue (v, "pp"), "0.5:0.4:0:0");
    EXPECT_EQ (VocalView::formatSpecValue (v, "tape"), "190:0.3:0");
    EXPECT_EQ (VocalView::formatSpecValue (v, "plate"), "2:0:300:6000");
    EXPECT_EQ (VocalView::formatSpecValue (v, "room"), "0.4:0");
    EXPECT_EQ (VocalView::formatSpecValue (v, "hpf"), "100");
    EXPECT_EQ (VocalView::formatSpecValue (v, "eq"), "");
    EXPECT_EQ (VocalView::formatSpecValue (v, "layers"), "");
    EXPECT_EQ (VocalView::formatSpecValue (v, "nothing"), "");
    v.eq.push_back ({ 1, 1000.0f, 3.0f });
    v.eq.push_back ({ 2, 8000.0f, -2.0f });
    EXPECT_EQ (VocalView::formatSpecValue (v, "eq"), "1:1000:3,2:8000:-2");
    v.plate[3] = 12000.0f;
    EXPECT_EQ (VocalView::formatSpecValue (v, "plate"), "2:0:300:1.2e+04");
    EXPECT_EQ (torvelin::vox::parseSpec ("plate=" + VocalView::formatSpecValue (v, "plate")).plate[3], 12000.0f);

    // Layers: up to the last one that sounds or whose pitch moved from where a new layer starts.
    VoxParams l;
    l.layers.push_back ({ 12.0f, 0.0f });
    l.layers.push_back ({ -12.0f, 0.0f });
    EXPECT_EQ (VocalView::formatSpecValue (l, "layers"), "");
    l.layers[1].semitones = -5.0f;
    EXPECT_EQ (VocalView::formatSpecValue (l, "layers"), "12:0,-5:0");
    // A third layer starts at 7, so this silent one adds nothing to the text until its gain is
    // raised.
    l.layers.push_back ({ 7.0f, 0.0f });
    EXPECT_EQ (VocalView::formatSpecValue (l, "layers"), "12:0,-5:0");
    l.layers[2].gain = 0.5f;
    EXPECT_EQ (VocalView::formatSpecValue (l, "layers"), "12:0,-5:0,7:0.5");
}
