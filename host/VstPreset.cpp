/*
 * Reads and writes the .vstpreset byte layout in memory. writeVstPreset lays down a 48-byte header
 * with a zero placeholder for the list offset, copies each chunk while noting where it starts,
 * appends the "List" table of id, offset and size, and then patches the real list offset into
 * bytes 40 to 47. readVstPreset follows the header's offset to that table, checks each field
 * against the block's size before reading it, and fills the caller's preset only when a "Comp"
 * chunk is found. All integers are little-endian.
 */
#include "VstPreset.h"

#include <cstdint>
#include <cstring>

namespace shardveil::host
{

namespace
{

constexpr size_t kClassIdChars = 32;
// The "VST3" tag, the version, 32 hex digits and the 8-byte list offset make 48 bytes, which puts
// the offset at byte 40.
constexpr size_t kHeaderSize = 4 + 4 + kClassIdChars + 8;
// Each list entry is a 4-byte chunk id, an 8-byte offset and an 8-byte size.
constexpr size_t kEntrySize = 4 + 8 + 8;

void appendInt32(juce::MemoryOutputStream& out, std::int32_t v)
{
    out.writeInt(v);
}

std::int64_t readInt64(const char* p)
{
    return static_cast<std::int64_t>(juce::ByteOrder::littleEndianInt64(p));
}

std::int32_t readInt32(const char* p)
{
    return static_cast<std::int32_t>(juce::ByteOrder::littleEndianInt(p));
}

} // namespace

juce::MemoryBlock writeVstPreset(const VstPreset& preset)
{
    struct Chunk
    {
        const char* id;
        const juce::MemoryBlock* data;
        std::int64_t offset;
    };
    std::vector<Chunk> chunks{{"Comp", &preset.componentState, 0}};
    if (preset.controllerState.getSize() > 0)
        chunks.push_back({"Cont", &preset.controllerState, 0});

    juce::MemoryOutputStream out;
    out.write("VST3", 4);
    appendInt32(out, 1);
    // Short IDs are padded with '0' and long ones are cut, so the header always holds exactly 32
    // digits: "ABC" becomes "ABC" followed by 29 zeros.
    const auto hex = preset.classIdHex.paddedRight('0', kClassIdChars).substring(0, kClassIdChars);
    out.write(hex.toRawUTF8(), kClassIdChars);
    out.writeInt64(0); // chunk list offset, patched below

    for (auto& chunk : chunks)
    {
        chunk.offset = static_cast<std::int64_t>(out.getPosition());
        out.write(chunk.data->getData(), chunk.data->getSize());
    }

    const auto listOffset = static_cast<std::int64_t>(out.getPosition());
    out.write("List", 4);
    appendInt32(out, static_cast<std::int32_t>(chunks.size()));
    for (const auto& chunk : chunks)
    {
        out.write(chunk.id, 4);
        out.writeInt64(chunk.offset);
        out.writeInt64(static_cast<std::int64_t>(chunk.data->getSize()));
    }

    juce::MemoryBlock result = out.getMemoryBlock();
    const auto le = juce::ByteOrder::swapIfBigEndian(static_cast<juce::uint64>(listOffset));
    // Byte 40 is where the zero placeholder went; the value is stored little-endian to match the
    // rest of the stream.
    std::memcpy(static_cast<char*>(result.getData()) + 40, &le, sizeof(le));
    return result;
}

juce::Result readVstPreset(const juce::MemoryBlock& data, VstPreset& preset)
{
    const auto* bytes = static_cast<const char*>(data.getData());
    const auto size = static_cast<std::int64_t>(data.getSize());

    if (size < static_cast<std::int64_t>(kHeaderSize) || std::memcmp(bytes, "VST3", 4) != 0)
        return juce::Result::fail("not a VST3 preset file (no \"VST3\" header)");
    if (readInt32(bytes + 4) < 1)
        return juce::Result::fail("not a VST3 preset file (bad version)");

    const juce::String classId(bytes + 8, kClassIdChars);
    if (!classId.containsOnly("0123456789abcdefABCDEF"))
        return juce::Result::fail("not a VST3 preset file (bad class ID)");

    const auto listOffset = readInt64(bytes + 40);
    // The list must start past the header and leave at least 8 bytes for the "List" tag and the
    // count, so both of those reads stay inside the block.
    if (listOffset < static_cast<std::int64_t>(kHeaderSize) || listOffset > size - 8 ||
        std::memcmp(bytes + listOffset, "List", 4) != 0)
        return juce::Result::fail("damaged VST3 preset file (no chunk list)");

    const auto count = readInt32(bytes + listOffset + 4);
    const auto entries = listOffset + 8;
    // Bounds the count by the bytes left after the list head: with entries starting at 100 in a
    // 160-byte file, at most 3 entries of 20 bytes fit.
    if (count < 0 || count > (size - entries) / static_cast<std::int64_t>(kEntrySize))
        return juce::Result::fail("damaged VST3 preset file (bad chunk list)");

    VstPreset result;
    result.classIdHex = classId.toUpperCase();
    bool hasComponent = false;

    for (std::int32_t i = 0; i < count; ++i)
    {
        const char* entry = bytes + entries + i * static_cast<std::int64_t>(kEntrySize);
        const auto offset = readInt64(entry + 4);
        const auto length = readInt64(entry + 12);
        // The test is length > size - offset rather than offset + length > size, so huge 64-bit
        // values cannot overflow the sum.
        if (offset < 0 || length < 0 || offset > size || length > size - offset)
            return juce::Result::fail("damaged VST3 preset file (chunk outside the file)");

        juce::MemoryBlock chunk(bytes + offset, static_cast<size_t>(length));
        // Unknown chunk ids are skipped, and a repeated id keeps its last copy.
        if (std::memcmp(entry, "Comp", 4) == 0)
        {
            result.componentState = std::move(chunk);
            hasComponent = true;
        }
        else if (std::memcmp(entry, "Cont", 4) == 0)
        {
            result.controllerState = std::move(chunk);
        }
    }

    if (!hasComponent)
        return juce::Result::fail("VST3 preset file holds no component state");

    // The caller's preset changes only on success; a failed read leaves it as it was.
    preset = std::move(result);
    return juce::Result::ok();
}

} // namespace shardveil::host
