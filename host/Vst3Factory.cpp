/*
 * Opens a VST3 bundle's platform module, runs its entry point, obtains its plug-in factory and
 * copies the factory and class descriptions into JUCE strings. locateModule picks the module path
 * inside the bundle and, on Linux and BSD, checks that an ELF file's headers and loadable segments
 * lie within the file before the dynamic loader maps it. open then loads the library, calls the
 * entry function when there is one, and reads the classes through IPluginFactory, IPluginFactory2
 * or IPluginFactory3, whichever the factory supports. The Library object owns the loaded code, and
 * its destructor undoes the loading in reverse order.
 */
#include "Vst3Factory.h"

// Headers only: the interface IDs are defined once, inside JUCE's compiled VST3 hosting.
#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/vsttypes.h>

#include <cstdint>
#include <cstring>

#if JUCE_LINUX || JUCE_BSD
#include <elf.h>
#include <sys/utsname.h>
#endif

namespace shardveil::host
{

namespace
{

using namespace Steinberg;

// The SDK's fixed-size char fields need not end in a zero, so strnlen stops at N rather than
// reading past the array.
template <size_t N> juce::String fromChars(const char8 (&text)[N])
{
    return juce::String::fromUTF8(text, static_cast<int>(strnlen(text, N)));
}

// Counts UTF-16 units up to the first zero or the array's end, whichever comes first.
template <size_t N> juce::String fromChars16(const char16 (&text)[N])
{
    size_t length = 0;
    while (length < N && text[length] != 0)
        ++length;

    using Utf16 = juce::CharPointer_UTF16;
    // The Steinberg char16 buffer is viewed as JUCE's UTF-16 code unit type so the string can be
    // built from the counted range.
    const auto* begin = reinterpret_cast<const Utf16::CharType*>(text);
    return juce::String(Utf16(begin), Utf16(begin + length));
}

#if JUCE_LINUX || JUCE_BSD
// The dynamic loader maps a shared library's segments straight from the file and dies of SIGBUS when one
// reaches past its end, so a module cut short is refused before loading. Anything that is not ELF is left
// to the loader, which refuses it cleanly.
template <typename Header, typename ProgramHeader>
bool elfFitsItsFile(const juce::MemoryBlock& head, juce::FileInputStream& in, std::uint64_t size)
{
    // head holds only the bytes that were actually read, so a file shorter than the header is
    // refused here.
    if (head.getSize() < sizeof(Header))
        return false;
    Header h;
    std::memcpy(&h, head.getData(), sizeof(h));
    // Compares length with size - offset instead of adding offset + length, which could wrap; e.g.
    // size 1000, offset 900, length 200 fails because 200 > 100.
    auto within = [size](std::uint64_t offset, std::uint64_t length)
    { return offset <= size && length <= size - offset; };

    // Widened to 64 bits before multiplying so that count times entry size cannot overflow.
    const auto phBytes = std::uint64_t{h.e_phnum} * h.e_phentsize;
    const auto shBytes = std::uint64_t{h.e_shnum} * h.e_shentsize;
    // An entry size smaller than the struct would make each read below run into the next entry.
    if (h.e_phentsize < sizeof(ProgramHeader) || !within(h.e_phoff, phBytes) || !within(h.e_shoff, shBytes))
        return false;

    // Each program header is read at its own offset, stepping by e_phentsize, which may be larger
    // than the struct.
    for (unsigned i = 0; i < h.e_phnum; ++i)
    {
        ProgramHeader ph;
        if (!in.setPosition(static_cast<juce::int64>(h.e_phoff + std::uint64_t{i} * h.e_phentsize)) ||
            in.read(&ph, sizeof(ph)) != static_cast<int>(sizeof(ph)))
            return false;
        // Only PT_LOAD segments are mapped from the file; p_filesz is checked, not p_memsz,
        // because memory beyond the file size is zero-filled rather than read.
        if (ph.p_type == PT_LOAD && !within(ph.p_offset, ph.p_filesz))
            return false;
    }
    return true;
}

// A file that cannot be opened counts as damaged, while one too short to carry the ELF magic is
// passed to the loader.
bool moduleIsWhole(const juce::File& module)
{
    juce::FileInputStream in(module);
    if (!in.openedOk())
        return false;
    juce::MemoryBlock head;
    in.readIntoMemoryBlock(head, sizeof(Elf64_Ehdr));
    const auto* bytes = static_cast<const unsigned char*>(head.getData());
    if (head.getSize() < EI_NIDENT || std::memcmp(bytes, ELFMAG, SELFMAG) != 0)
        return true;
    const auto size = static_cast<std::uint64_t>(module.getSize());
    // Any class byte other than ELFCLASS64 is checked with the 32-bit layouts.
    return bytes[EI_CLASS] == ELFCLASS64 ? elfFitsItsFile<Elf64_Ehdr, Elf64_Phdr>(head, in, size)
                                         : elfFitsItsFile<Elf32_Ehdr, Elf32_Phdr>(head, in, size);
}
#endif

// Splits on '|' with no quote characters, e.g. "Fx|Delay" gives "Fx" and "Delay".
juce::StringArray splitSubCategories(const juce::String& text)
{
    return juce::StringArray::fromTokens(text, "|", "");
}

// Copies the raw bytes of the SDK's class ID into the byte array type.
ClassId toClassId(const TUID cid)
{
    ClassId id{};
    std::memcpy(id.data(), cid, id.size());
    return id;
}

void readClasses(IPluginFactory& factory, FactoryInfo& info)
{
    // Each pointer stays null when the factory does not implement that interface.
    FUnknownPtr<IPluginFactory2> factory2(&factory);
    FUnknownPtr<IPluginFactory3> factory3(&factory);
    // Records the highest interface version the factory answers to.
    info.interfaceVersion = factory3 ? 3 : (factory2 ? 2 : 1);

    const int32 count = factory.countClasses();
    for (int32 i = 0; i < count; ++i)
    {
        FactoryClass c;

        if (factory2)
        {
            PClassInfo2 ci{};
            // A class whose info call fails is skipped, so indices in info.classes can differ from
            // the factory's own indices.
            if (factory2->getClassInfo2(i, &ci) != kResultOk)
                continue;
            c.category = fromChars(ci.category);
            c.name = fromChars(ci.name);
            c.cardinality = ci.cardinality;
            c.classFlags = ci.classFlags;
            c.subCategories = splitSubCategories(fromChars(ci.subCategories));
            c.vendor = fromChars(ci.vendor);
            c.version = fromChars(ci.version);
            c.sdkVersion = fromChars(ci.sdkVersion);
            c.classId = toClassId(ci.cid);
        }
        else
        {
            PClassInfo ci{};
            if (factory.getClassInfo(i, &ci) != kResultOk)
                continue;
            c.category = fromChars(ci.category);
            c.name = fromChars(ci.name);
            c.cardinality = ci.cardinality;
            c.classId = toClassId(ci.cid);
        }

        // The Unicode details are added on top of the fields read above; if they fail, only
        // hasUnicodeInfo stays false and the class is kept.
        if (factory3)
        {
            PClassInfoW ci{};
            if (factory3->getClassInfoUnicode(i, &ci) == kResultOk)
            {
                c.hasUnicodeInfo = true;
                c.unicodeName = fromChars16(ci.name);
                c.unicodeVendor = fromChars16(ci.vendor);
                c.unicodeVersion = fromChars16(ci.version);
                c.unicodeSdkVersion = fromChars16(ci.sdkVersion);
                // The sub-categories field of PClassInfoW is 8-bit text, hence fromChars.
                c.unicodeSubCategories = splitSubCategories(fromChars(ci.subCategories));
            }
        }

        info.classes.push_back(std::move(c));
    }
}

} // namespace

//==============================================================================
struct Vst3Module::Library
{
    juce::DynamicLibrary library;
    IPluginFactory* factory = nullptr;
    bool (*exitProc)() = nullptr;

    // The factory is released and the exit function called while the library is still mapped;
    // closing it first would unload the code they run.
    ~Library()
    {
        if (factory != nullptr)
            factory->release();
        if (exitProc != nullptr)
            exitProc();
        library.close();
    }
};

// Returns the first class whose category equals the text exactly, or null when none matches.
const FactoryClass* FactoryInfo::findClass(const juce::String& category) const
{
    for (const auto& c : classes)
        if (c.category == category)
            return &c;
    return nullptr;
}

juce::String classIdToHex(const ClassId& id)
{
    // Upper-case hex of every byte with no separators.
    return juce::String::toHexString(id.data(), static_cast<int>(id.size()), 0).toUpperCase();
}

juce::String hostSdkVersion()
{
    return kVstVersionString;
}

// A relative path resolves against the current working directory.
juce::File fileFromArgument(const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}

juce::Result locateModule(const juce::File& bundle, juce::File& module)
{
    const auto path = bundle.getFullPathName();
    if (!bundle.exists())
        return juce::Result::fail("no such bundle: " + path);
    if (!bundle.isDirectory())
        return juce::Result::fail("not a VST3 bundle (a .vst3 folder is expected): " + path);

#if JUCE_LINUX || JUCE_BSD
    // E.g. a machine reporting "x86_64" and a bundle named Foo.vst3 give
    // Contents/x86_64-linux/Foo.so.
    struct utsname machine
    {
    };
    if (uname(&machine) != 0)
        return juce::Result::fail("cannot tell this machine's architecture");
    const auto relative = "Contents/" + juce::String(machine.machine) + "-linux/" +
                          bundle.getFileNameWithoutExtension() + ".so";
#elif JUCE_WINDOWS
    const auto relative = "Contents/x86_64-win/" + bundle.getFileNameWithoutExtension() + ".vst3";
#else
    return juce::Result::fail("loading a VST3 module is not supported on this platform");
#endif

#if JUCE_LINUX || JUCE_BSD || JUCE_WINDOWS
    module = bundle.getChildFile(relative);
    if (!module.existsAsFile())
        return juce::Result::fail("not a VST3 bundle for this machine (no " + relative + "): " + path);
    // An empty module is refused here before the loader sees it.
    if (module.getSize() == 0)
        return juce::Result::fail("empty module " + relative + " in " + path);
#if JUCE_LINUX || JUCE_BSD
    if (!moduleIsWhole(module))
        return juce::Result::fail("damaged module " + relative + " (cut short) in " + path);
#endif
    return juce::Result::ok();
#endif
}

std::unique_ptr<Vst3Module> Vst3Module::open(const juce::File& bundle, juce::String& error)
{
    juce::File moduleFile;
    if (const auto located = locateModule(bundle, moduleFile); located.failed())
    {
        error = located.getErrorMessage();
        return nullptr;
    }

    auto library = std::make_unique<Library>();
    // On failure the Library is destroyed with no factory or exit function, so only close runs.
    if (!library->library.open(moduleFile.getFullPathName()))
    {
        error = "cannot load " + moduleFile.getFullPathName() + " (not a loadable module for this machine)";
        return nullptr;
    }

#if JUCE_WINDOWS
    using EntryProc = bool(PLUGIN_API*)();
    const char* entryName = "InitDll";
    const char* exitName = "ExitDll";
#else
    using EntryProc = bool(PLUGIN_API*)(void*);
    const char* entryName = "ModuleEntry";
    const char* exitName = "ModuleExit";
#endif
    using ExitProc = bool (*)();
    using FactoryProc = IPluginFactory*(PLUGIN_API*)();

    // Like common hosts, accept a module without entry point functions.
    if (auto* entry = reinterpret_cast<EntryProc>(library->library.getFunction(entryName)))
    {
#if JUCE_WINDOWS
        const bool entered = entry();
#else
        const bool entered = entry(library->library.getNativeHandle());
#endif
        if (!entered)
        {
            error = "the module's " + juce::String(entryName) + " failed: " + moduleFile.getFullPathName();
            return nullptr;
        }
        // The exit function is looked up only after a successful entry call; a missing one leaves
        // exitProc null.
        library->exitProc = reinterpret_cast<ExitProc>(library->library.getFunction(exitName));
    }

    auto* getFactory = reinterpret_cast<FactoryProc>(library->library.getFunction("GetPluginFactory"));
    if (getFactory == nullptr)
    {
        error = "not a VST3 module (no GetPluginFactory): " + moduleFile.getFullPathName();
        return nullptr;
    }

    // Stored in the Library at once so its destructor releases the factory on any later path.
    library->factory = getFactory();
    if (library->factory == nullptr)
    {
        error = "the module's GetPluginFactory returned no factory: " + moduleFile.getFullPathName();
        return nullptr;
    }

    std::unique_ptr<Vst3Module> result(new Vst3Module());

    PFactoryInfo fi{};
    // The factory information is optional: on failure the vendor, URL, email and flags keep their
    // defaults.
    if (library->factory->getFactoryInfo(&fi) == kResultOk)
    {
        result->factoryInfo.vendor = fromChars(fi.vendor);
        result->factoryInfo.url = fromChars(fi.url);
        result->factoryInfo.email = fromChars(fi.email);
        result->factoryInfo.flags = fi.flags;
    }
    readClasses(*library->factory, result->factoryInfo);

    // The library is handed over last, so the module object owns the loaded code only once
    // everything has been read.
    result->library = std::move(library);
    return result;
}

Vst3Module::~Vst3Module() = default;

} // namespace shardveil::host
