// The C library frees the name of the previous locale each time setlocale sets one, so a name
// that setlocale returned dies when any other thread calls it. The PostgreSQL ODBC driver calls
// setlocale(LC_CTYPE, "") at the end of every connect and reads the name it gets: two connects
// finishing at once read freed memory. Every caller in the process reaches this definition
// first (the library is loaded before the C library): the calls run one at a time and each
// caller gets a copy of the name that is never freed (there are a handful of names).
#include <clocale>
#include <mutex>
#include <set>
#include <string>

#include <dlfcn.h>

namespace {

using SetLocaleFunction = char* (*)(int, const char*);

std::mutex& Lock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

extern "C" char* setlocale(int category, const char* locale) noexcept
{
    static const auto real = reinterpret_cast<SetLocaleFunction>(dlsym(RTLD_NEXT, "setlocale"));
    static std::set<std::string>* const names = new std::set<std::string>;
    if (!real)
        return nullptr;
    const std::lock_guard<std::mutex> lock(Lock());
    const char* name = real(category, locale);
    if (!name)
        return nullptr;
    return const_cast<char*>(names->insert(name).first->c_str());
}
