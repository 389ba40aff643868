/*
 * Walks the node tree of a binary Qt resource and checks that each offset and length it follows
 * stays inside the block before anything is read there. IsSoundResourceBlock turns away a null
 * block and hands the rest to a Checker; its Check reads the header, then Node recurses from the
 * root. The first failed test ends the whole walk with false.
 */
#include "core/app/ResourceBlock.h"

#include <cstdint>
#include <cstring>

namespace {

// The layout the resource compiler writes (formats 1 to 3), all numbers big-endian.
constexpr char kMagic[] = "qres";
constexpr std::size_t kHeaderSize = 20;
constexpr std::size_t kFlagsSize = 4;   // format 3 and later
constexpr std::size_t kNodeSizeV1 = 14; // name, flags, then children or locale and data
constexpr std::size_t kNodeSizeV2 = 22; // and the time of the last change
constexpr std::uint16_t kDirectory = 0x02;
constexpr std::size_t kNameHead = 6; // length in UTF-16 units, hash
// Bounds the recursion: the root is depth 0, a node at depth 64 still passes, one at 65 fails.
constexpr int kMaxDepth = 64;
// Counted over the whole walk, because directories may name the same children and so multiply the
// visits without going deep.
constexpr std::size_t kMaxNodes = 100000;

class Checker
{
public:
    Checker(const unsigned char* data, std::size_t size) : m_data(data), m_size(size) {}

    bool Check()
    {
        // The size comes first, so that neither memcmp nor the header reads go past a short block.
        if (m_size < kHeaderSize || std::memcmp(m_data, kMagic, 4) != 0)
            return false;
        const std::uint32_t version = Read32(4);
        if (version < 1 || version > 3 || (version >= 3 && m_size < kHeaderSize + kFlagsSize))
            return false;
        m_nodeSize = version >= 2 ? kNodeSizeV2 : kNodeSizeV1;
        m_tree = Read32(8);
        m_payload = Read32(12);
        m_names = Read32(16);
        return m_tree < m_size && m_payload < m_size && m_names < m_size && Node(0, 0);
    }

private:
    // Written as a subtraction because offset + length could wrap: with 100 bytes, offset 30
    // leaves 70, and a length of 0xFFFFFFFF fails.
    bool Fits(std::size_t offset, std::size_t length) const
    {
        return offset <= m_size && length <= m_size - offset;
    }
    // Checks no bounds, nor does Read16; the caller must have tested the range.
    std::uint32_t Read32(std::size_t at) const
    {
        return std::uint32_t(m_data[at]) << 24 | std::uint32_t(m_data[at + 1]) << 16 |
               std::uint32_t(m_data[at + 2]) << 8 | std::uint32_t(m_data[at + 3]);
    }
    std::uint16_t Read16(std::size_t at) const
    {
        return std::uint16_t(m_data[at] << 8 | m_data[at + 1]);
    }

    bool Node(std::uint64_t index, int depth)
    {
        if (depth > kMaxDepth || ++m_nodes > kMaxNodes)
            return false;
        // Computed in 64 bits and compared with the size before it is narrowed, so a huge index
        // cannot wrap back into the block.
        const std::uint64_t at = m_tree + index * m_nodeSize;
        if (at > m_size || !Fits(std::size_t(at), m_nodeSize))
            return false;
        const auto node = std::size_t(at);
        // The root has no name of its own.
        if (index != 0) {
            const std::size_t name = std::size_t(m_names) + Read32(node);
            if (!Fits(name, kNameHead) || !Fits(name + kNameHead, std::size_t(Read16(name)) * 2))
                return false;
        }
        if (Read16(node + 4) & kDirectory) {
            const std::uint32_t count = Read32(node + 6);
            const std::uint32_t first = Read32(node + 10);
            // A child before its parent would let the walk go round.
            if (count > 0 && first <= index)
                return false;
            // A 64-bit counter lets first + count pass 2^32 without wrapping.
            for (std::uint64_t child = first; child < std::uint64_t(first) + count; ++child) {
                if (!Node(child, depth + 1))
                    return false;
            }
            return true;
        }
        // A file's data begins with its own four-byte length, which must fit before it is read and
        // used.
        const std::size_t payload = std::size_t(m_payload) + Read32(node + 10);
        return Fits(payload, 4) && Fits(payload + 4, Read32(payload));
    }

    const unsigned char* m_data;
    std::size_t m_size;
    std::size_t m_nodeSize = kNodeSizeV1;
    std::uint32_t m_tree = 0, m_payload = 0, m_names = 0;
    std::size_t m_nodes = 0;
};

} // namespace

bool IsSoundResourceBlock(const unsigned char* data, std::size_t size)
{
    return data && Checker(data, size).Check();
}
