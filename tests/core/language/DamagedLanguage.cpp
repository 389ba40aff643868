// A language library with the right exports and a damaged resource block, as a broken copy or a
// careless translator's build would hand one over.
extern "C" {

#if TALLYX_DAMAGE == 1
// The tree lies far beyond the block.
alignas(8) static const unsigned char kResources[] = {
    'q', 'r', 'e', 's', 0, 0, 0, 3, 0x7f, 0xff, 0xff, 0xf0, 0, 0, 0, 24, 0, 0, 0, 24, 0, 0, 0, 0};
#else
// The root claims more children than the block holds.
alignas(8) static const unsigned char kResources[] = {
    'q', 'r', 'e', 's', 0, 0,    0, 2, 0, 0, 0, 20, 0, 0, 0, 20, 0, 0, 0, 20, 0,
    0,   0,   0,   0,   2, 0x10, 0, 0, 0, 0, 0, 0,  1, 0, 0, 0,  0, 0, 0, 0,  0};
#endif

__attribute__((visibility("default"))) const char* GetLanguageNameForTallyX()
{
    return "Srpski";
}

__attribute__((visibility("default"))) const unsigned char* GetResourcesForTallyX()
{
    return kResources;
}
}
