# Writes the bytes of IN as the C array that a language library hands to Tallyx.
file(READ ${IN} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUT} "extern \"C\" {\nextern const unsigned char tallyx_language_resources[];\n"
    "alignas(8) const unsigned char tallyx_language_resources[] = {${bytes}};\n}\n")
