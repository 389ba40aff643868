// A language library for Tallyx: the name of its language and its resources (the translation
// "tallyx.qm" and the pictures "pictures/<id>.png", a binary Qt resource).
extern "C" {

extern const unsigned char tallyx_language_resources[];

__attribute__((visibility("default"))) const char* GetLanguageNameForTallyX()
{
    return TALLYX_LANGUAGE_NAME;
}

__attribute__((visibility("default"))) const unsigned char* GetResourcesForTallyX()
{
    return tallyx_language_resources;
}
}
