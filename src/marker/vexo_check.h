#pragma once
// The presence marker VexoCheck: an in-process server whose one creatable class, "VexoCheck.Dummy",
// tells outside code that the program is installed. This header gives its identifiers and the
// binary form of its four exports; the class keys live in the program's registry store under
// HKEY_LOCAL_MACHINE "SOFTWARE\Classes" (the classes root).

#include <cstdint>

namespace vexo_check {

using HRESULT = int32_t;

struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

constexpr HRESULT kOk = 0;
constexpr HRESULT kFalse = 1;
constexpr HRESULT kNotImplemented = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT kNoInterface = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT kPointer = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT kOutOfMemory = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT kClassNotAvailable = static_cast<HRESULT>(0x80040111u);
constexpr HRESULT kNoAggregation = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT kUnknownName = static_cast<HRESULT>(0x80020006u);
constexpr HRESULT kMemberNotFound = static_cast<HRESULT>(0x80020003u);
constexpr HRESULT kRegistryAccess = static_cast<HRESULT>(0x8002801Cu);
constexpr HRESULT kBadIndex = static_cast<HRESULT>(0x8002000Bu);
constexpr HRESULT kElementNotFound = static_cast<HRESULT>(0x8002802Bu);

constexpr Guid kClassId = {0x2103B726, 0x2688, 0x4C9E, {0xB2, 0x7F, 0xD1, 0x44, 0x19, 0xC3, 0xB5, 0xAA}};
constexpr Guid kDummyInterfaceId = {
    0x8397B7CF, 0x3BFB, 0x46FD, {0x82, 0x53, 0xC1, 0x99, 0x4E, 0x64, 0x94, 0x30}};
constexpr Guid kTypeLibraryId = {
    0x73900935, 0xD9E3, 0x42AD, {0x9C, 0xC0, 0xDC, 0xE2, 0x27, 0xC7, 0xCF, 0xFD}};
constexpr Guid kUnknownId = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr Guid kClassFactoryId = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr Guid kDispatchId = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

inline constexpr char kClassIdText[] = "{2103B726-2688-4C9E-B27F-D14419C3B5AA}";
inline constexpr char kDummyInterfaceIdText[] = "{8397B7CF-3BFB-46FD-8253-C1994E649430}";
inline constexpr char kTypeLibraryIdText[] = "{73900935-D9E3-42AD-9CC0-DCE227C7CFFD}";
inline constexpr char kProgId[] = "VexoCheck.Dummy.1";
inline constexpr char kVersionIndependentProgId[] = "VexoCheck.Dummy";
inline constexpr char kClassDescription[] = "Dummy Class";
inline constexpr char kClassesRoot[] = "SOFTWARE\\Classes";

// The object interfaces, laid out as the component model lays out its tables of functions.
class IUnknownLike {
public:
    virtual HRESULT QueryInterface(const Guid& iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IUnknownLike() = default;
};

class IClassFactoryLike : public IUnknownLike {
public:
    virtual HRESULT CreateInstance(IUnknownLike* outer, const Guid& iid, void** object) = 0;
    virtual HRESULT LockServer(int lock) = 0;

protected:
    ~IClassFactoryLike() = default;
};

// IDummy: the automation interface with no members of its own.
class IDispatchLike : public IUnknownLike {
public:
    virtual HRESULT GetTypeInfoCount(uint32_t* count) = 0;
    virtual HRESULT GetTypeInfo(uint32_t index, uint32_t locale, void** info) = 0;
    virtual HRESULT GetIDsOfNames(const Guid& iid, char16_t** names, uint32_t count, uint32_t locale,
                                  int32_t* ids) = 0;
    virtual HRESULT Invoke(int32_t id, const Guid& iid, uint32_t locale, uint16_t flags, void* parameters,
                           void* result, void* exception, uint32_t* argumentError) = 0;

protected:
    ~IDispatchLike() = default;
};

// The type library's facts about one of its types.
constexpr uint32_t kTypeLibraryLocale = 0x0409;
constexpr int32_t kTypeKindDispatch = 4;
constexpr uint16_t kTypeFlagDual = 0x40;
constexpr uint16_t kTypeFlagOleAutomation = 0x100;
constexpr uint16_t kTypeFlagDispatchable = 0x1000;
constexpr int32_t kTypeItself = -1;  // the member id that names the type itself

struct TypeAttributes {
    Guid guid;
    uint32_t locale;
    int32_t kind;
    uint16_t functions;  // the type's own; those of IUnknown and IDispatch come with its base
    uint16_t flags;
    uint16_t majorVersion;  // of the library that holds the type
    uint16_t minorVersion;
};

// The type information of IDummy, the part of the component model's ITypeInfo that this platform
// carries: the type's attributes, its name and help string, and the library that holds it. Texts
// are UTF-16 and live as long as the module.
class ITypeInfoLike : public IUnknownLike {
public:
    virtual HRESULT GetTypeAttr(TypeAttributes* attributes) = 0;
    virtual HRESULT GetDocumentation(int32_t memberId, const char16_t** name,
                                     const char16_t** helpString) = 0;
    virtual HRESULT GetContainingTypeLib(Guid* library, const char16_t** name,
                                         const char16_t** helpString) = 0;

protected:
    ~ITypeInfoLike() = default;
};

constexpr Guid kTypeInfoId = {0x00020401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

using DllCanUnloadNowFn = HRESULT (*)();
using DllGetClassObjectFn = HRESULT (*)(const Guid* classId, const Guid* iid, void** object);
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();

inline bool SameGuid(const Guid& a, const Guid& b)
{
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3)
        return false;
    for (int i = 0; i < 8; ++i) {
        if (a.data4[i] != b.data4[i])
            return false;
    }
    return true;
}

}  // namespace vexo_check
