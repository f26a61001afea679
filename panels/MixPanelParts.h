/*
 * Holds the tables and the key helper that the panel's sources have in common. A vibe's rack text
 * goes to the processor when it is applied, while its name and description go to the status line.
 * The stage names are looked up by stage number when the cards are painted. Everything is inline,
 * so several sources can include the header and still share one definition.
 */
#pragma once

// What the mix panel's files share (panels/MixPanel*.cpp).

#include "panels/MixPanel.h"

namespace torvelin::mix::mixpanel
{
    // The rack text has the same key=value form, separated by semicolons, that randomRackText
    // builds.
    struct Vibe
    {
        const char* name;
        const char* description;
        const char* rack;
    };

    // applyVibe picks entries by index. More than numVibes entries would not compile, but fewer
    // would leave null pointers at the end, so the constant and the table have to change together.
    inline const Vibe vibes[MixPanel::numVibes] = {
        { "DUSTY", "Warm tube lows, rolled-off top, slow bus glue, tape + a little drift",
          "on=1;eq=1;au=0;eo=0;b1=1,3,35,0,1,1,0;b2=1,1,80,4,1,1,0;b3=1,2,9000,-5,1,1,0;c=3;ca=40;cs=0;cm=100;tp=60;dr=30;or=0" },
        { "WAVY", "Thick vari-mu, soft tape and lots of slow pitch drift",
          "on=1;eq=1;au=0;eo=0;b1=1,3,25,0,1,1,0;b2=1,1,80,3,1,1,0;b3=1,0,600,-1.5,1,1,0;b4=1,2,10000,2,1,1,0;c=4;ca=35;cs=40;cm=70;tp=35;dr=75;or=0" },
        { "BROKEN TAPE", "Pushed tape, dark console EQ and a wobble that never sits still",
          "on=1;eq=2;au=0;eo=0;b1=1,3,40,0,1,1,0;b2=1,1,80,2,1,1,0;b3=1,0,800,-3,1,1,0;b4=1,2,8000,-4,1,1,0;c=1;ca=50;cs=60;cm=70;tp=90;dr=100;or=0" },
        { "CRUSHED", "Punchy mids into the FET all-in squash, half parallel",
          "on=1;eq=3;au=0;eo=0;b1=1,3,30,0,1,1,0;b2=1,1,90,4,1,1,0;b3=1,0,2000,5,1,1,0;b4=1,2,10000,3,1,1,0;c=1;ca=95;cs=85;cm=60;tp=70;dr=0;or=0" },
        { "CLEAN VOCAL", "Steep low cut, console presence + air, fast FET to sit it in front",
          "on=1;eq=2;au=0;eo=0;b1=1,3,80,0,1,3,0;b2=1,1,200,-2,1,1,0;b3=1,0,3000,2,0.9,1,0;b4=1,2,12000,4,1,1,0;c=1;ca=50;cs=70;cm=100;tp=10;dr=0;or=0" },
        { "GLUE", "Bus comp on slow attack / auto release, a touch of tube EQ + tape",
          "on=1;eq=1;au=0;eo=0;b1=1,3,25,0,1,1,0;b2=1,1,80,1.5,1,1,0;b3=1,2,10000,1.5,1,1,0;c=3;ca=45;cs=0;cm=100;tp=20;dr=0;or=0" },
    };

    // Follows the stage numbers used in stageColour and in paint's card texts, not the order of
    // the rack.
    inline const char* const stageNames[] = { "EQ", "COMP", "TAPE", "DRIFT" };

    // Turns a band counted from 0 into a key counted from 1: band 0 with suffix "x" gives "b1x".
    inline juce::String bandId (int band, const char* suffix)
    {
        return "b" + juce::String (band + 1) + suffix;
    }
} // namespace torvelin::mix::mixpanel
