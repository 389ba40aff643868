/*
 * Asks the dynamic loader about an address in this process: which file it was loaded from, and how
 * much of its readable segment lies ahead of it.
 */
#include "platform/ModulePath.h"

#include <QFileInfo>

#include <cstdint>

#include <dlfcn.h>
#include <link.h>

QString ModulePathOf(const void* address)
{
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || !info.dli_fname)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteFilePath();
}

std::size_t ModuleBytesFrom(const void* address)
{
    struct Search
    {
        std::uintptr_t address;
        std::size_t bytes;
    } search{reinterpret_cast<std::uintptr_t>(address), 0};
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_R))
                    continue;
                // Header addresses are relative to the place where the object was loaded, so the
                // load base is added.
                const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
                const std::uintptr_t end = start + segment.p_memsz;
                if (s->address >= start && s->address < end) {
                    // For a segment from 0x1000 to 0x3000, the address 0x2ff0 leaves 0x10, 16
                    // bytes. Returning 1 ends the walk.
                    s->bytes = end - s->address;
                    return 1;
                }
            }
            return 0;
        },
        &search);
    return search.bytes;
}
