// A language library for the tests: names its language after the build definition and carries
// one translated text.
extern "C" {

__attribute__((visibility("default"))) const char* GetLanguageNameForTallyX()
{
    return TALLYX_TEST_LANGUAGE;
}

__attribute__((visibility("default"))) const char* GetStringForTallyX(int id)
{
    return id == 161 ? "Fotografija" : nullptr;
}
}
