# How the plug-in presents itself to VST3 hosts (and names the standalone program). Hosts key
# sessions on these values: the manufacturer and plug-in codes fill the class identifiers, so they
# never change once shipped.
set(TORVELIN_COMPANY_NAME "TORVELIN Audio")
set(TORVELIN_PRODUCT_NAME "TORVELIN")
set(TORVELIN_MANUFACTURER_CODE Tvln)   # 0x54766C6E, third word of every class identifier
set(TORVELIN_PLUGIN_CODE Tvl1)         # 0x54766C31, fourth word
set(TORVELIN_VST3_CATEGORIES Fx Distortion Reverb)   # sub-categories "Fx|Distortion|Reverb"
