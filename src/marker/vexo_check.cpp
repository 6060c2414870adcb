// The presence marker's module: the class factory and object of "VexoCheck.Dummy", the module's
// lock count, and the registration of the class, its interface, its type library and its ProgIDs.
#include "marker/vexo_check.h"

#include "platform/registry.h"

#include <dlfcn.h>
#include <QString>
#include <atomic>
#include <new>

using namespace vexo_check;

namespace {

// One count for everything that keeps the module loaded: living CDummy objects, references to the
// static factory and type information, and server locks. It is atomic because it is shared by the
// whole module, unlike an object's own count.
std::atomic<int> g_moduleLocks{0};

using platform::Registry;
using platform::RegistryRoot;
using platform::RegistryValue;

constexpr RegistryRoot kRoot = RegistryRoot::LocalMachine;

// Turns a path such as "CLSID\X" into "SOFTWARE\Classes\CLSID\X"; registration and removal both
// build their keys here, so they stay in step.
QString ClassesKey(const QString& below)
{
    return QString::fromLatin1(kClassesRoot) + QLatin1Char('\\') + below;
}

// A static object of the module (the class factory, the type information) with one interface
// besides IUnknown: references to it keep the module as server locks do.
template <class Interface>
class StaticObject : public Interface {
public:
    explicit StaticObject(const Guid& iid) : iid_(iid) {}

    // On success the caller owns one reference and must release it; on refusal the output is null
    // and no count changes.
    HRESULT QueryInterface(const Guid& iid, void** object) override
    {
        if (object == nullptr)
            return kPointer;
        *object = nullptr;
        if (!SameGuid(iid, kUnknownId) && !SameGuid(iid, iid_))
            return kNoInterface;
        *object = static_cast<Interface*>(this);
        AddRef();
        return kOk;
    }
    // The returned numbers are module-wide totals, not references to this object. Release deletes
    // nothing, because the object has static storage.
    uint32_t AddRef() override { return static_cast<uint32_t>(++g_moduleLocks); }
    uint32_t Release() override { return static_cast<uint32_t>(--g_moduleLocks); }

private:
    const Guid iid_;
};

// The type information of IDummy, as the registered type library describes it.
class DummyTypeInfo final : public StaticObject<ITypeInfoLike> {
public:
    DummyTypeInfo() : StaticObject(kTypeInfoId) {}

    // The values follow the field order of TypeAttributes: no functions of its own, flags 0x40 |
    // 0x100 | 0x1000 = 0x1140, and library version 1.0.
    HRESULT GetTypeAttr(TypeAttributes* attributes) override
    {
        if (attributes == nullptr)
            return kPointer;
        *attributes = {kDummyInterfaceId,
                       kTypeLibraryLocale,
                       kTypeKindDispatch,
                       0,
                       static_cast<uint16_t>(kTypeFlagDual | kTypeFlagOleAutomation | kTypeFlagDispatchable),
                       1,
                       0};
        return kOk;
    }
    HRESULT GetDocumentation(int32_t memberId, const char16_t** name, const char16_t** helpString) override
    {
        if (memberId != kTypeItself)
            return kElementNotFound;  // the interface has no members of its own
        if (name != nullptr)
            *name = u"IDummy";
        if (helpString != nullptr)
            *helpString = u"IDummy Interface";
        return kOk;
    }
    // Each output is optional, and a null one is skipped. The texts are literals, so the caller
    // must not free them.
    HRESULT GetContainingTypeLib(Guid* library, const char16_t** name, const char16_t** helpString) override
    {
        if (library != nullptr)
            *library = kTypeLibraryId;
        if (name != nullptr)
            *name = u"VEXOCHECKLib";
        if (helpString != nullptr)
            *helpString = u"VexoCheck 1.0 Type Library";
        return kOk;
    }
};

DummyTypeInfo g_typeInfo;

// The dual interface IDummy over an object that may be aggregated: its IUnknown calls go to the
// controlling unknown (the outer object, or the object's own inner unknown).
class CDummy;

// The object's own IUnknown, which never delegates. It alone changes references_ and deletes the
// owner, so an outer object can hold and free the aggregated one through it without being sent
// back to itself.
class DummyInner final : public IUnknownLike {
public:
    explicit DummyInner(CDummy& owner) : owner_(owner) {}
    HRESULT QueryInterface(const Guid& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

private:
    CDummy& owner_;
};

class CDummy final : public IDispatchLike {
public:
    // Without an outer object the controlling unknown is the object's own inner_. An outer one is
    // stored without AddRef: it already owns this object through the inner unknown, and a
    // reference back would form a cycle that never reaches zero.
    explicit CDummy(IUnknownLike* outer) : inner_(*this), controlling_(outer != nullptr ? outer : &inner_)
    {
        ++g_moduleLocks;
    }
    ~CDummy() { --g_moduleLocks; }

    HRESULT QueryInterface(const Guid& iid, void** object) override
    {
        // Under aggregation the outer object answers, so a client sees one identity whichever
        // interface it holds.
        return controlling_->QueryInterface(iid, object);
    }
    uint32_t AddRef() override { return controlling_->AddRef(); }
    uint32_t Release() override { return controlling_->Release(); }

    // The object describes itself through the type library its registration names.
    HRESULT GetTypeInfoCount(uint32_t* count) override
    {
        if (count == nullptr)
            return kPointer;
        *count = 1;
        return kOk;
    }
    HRESULT GetTypeInfo(uint32_t index, uint32_t, void** info) override
    {
        if (info == nullptr)
            return kPointer;
        *info = nullptr;
        if (index != 0)
            return kBadIndex;
        // The reference handed out counts as a module lock, so the module stays loaded while a
        // client holds the type information, even after the CDummy is gone.
        return g_typeInfo.QueryInterface(kTypeInfoId, info);
    }
    HRESULT GetIDsOfNames(const Guid&, char16_t**, uint32_t count, uint32_t, int32_t* ids) override
    {
        // The interface has no members: every name is unknown.
        for (uint32_t i = 0; ids != nullptr && i < count; ++i)
            ids[i] = -1;
        return kUnknownName;
    }
    HRESULT Invoke(int32_t, const Guid&, uint32_t, uint16_t, void*, void*, void*, uint32_t*) override
    {
        return kMemberNotFound;
    }

    IUnknownLike* Inner() { return &inner_; }

private:
    friend class DummyInner;
    DummyInner inner_;
    // Not owned; an outer object must outlive this one.
    IUnknownLike* controlling_;
    // Starts at zero, so whoever creates the object must take a reference before anything can
    // release one; CreateInstance does.
    uint32_t references_ = 0;  // the apartment model: one thread uses an object
};

HRESULT DummyInner::QueryInterface(const Guid& iid, void** object)
{
    if (object == nullptr)
        return kPointer;
    *object = nullptr;
    // IUnknown yields this inner object, while the other interfaces yield the owner, whose
    // reference calls go to the controlling unknown.
    if (SameGuid(iid, kUnknownId))
        *object = static_cast<IUnknownLike*>(this);
    else if (SameGuid(iid, kDispatchId) || SameGuid(iid, kDummyInterfaceId))
        *object = static_cast<IDispatchLike*>(&owner_);
    else
        return kNoInterface;
    // Counting goes through the pointer just handed out: the inner unknown raises references_, but
    // under aggregation the dispatch interface raises the outer object's count. The cast from
    // void* relies on IUnknownLike being the first and only base of IDispatchLike, which a further
    // interface must also satisfy.
    static_cast<IUnknownLike*>(*object)->AddRef();
    return kOk;
}

uint32_t DummyInner::AddRef()
{
    return ++owner_.references_;
}

uint32_t DummyInner::Release()
{
    // Kept in a local because this object is a member of the owner: after the delete, neither
    // owner_ nor anything else here may be touched.
    const uint32_t left = --owner_.references_;
    if (left == 0)
        delete &owner_;
    return left;
}

class DummyFactory final : public StaticObject<IClassFactoryLike> {
public:
    DummyFactory() : StaticObject(kClassFactoryId) {}

    HRESULT CreateInstance(IUnknownLike* outer, const Guid& iid, void** object) override
    {
        if (object == nullptr)
            return kPointer;
        *object = nullptr;
        // An aggregating object may ask for the inner unknown only.
        if (outer != nullptr && !SameGuid(iid, kUnknownId))
            return kNoAggregation;
        // The non-throwing form turns a failed allocation into a result code, so no exception
        // crosses the binary interface.
        auto* dummy = new (std::nothrow) CDummy(outer);
        if (dummy == nullptr)
            return kOutOfMemory;
        IUnknownLike* inner = dummy->Inner();
        // This temporary reference keeps the object alive during the query. The count goes to 1
        // here, to 2 when the interface is granted, and back to 1 for the caller after Release; on
        // refusal it goes from 1 to 0.
        inner->AddRef();
        // The query goes to the inner unknown, not to dummy, which would pass it to the outer
        // object and never hand out the inner one.
        const HRESULT result = inner->QueryInterface(iid, object);
        inner->Release();  // deletes the object when the interface was refused
        return result;
    }
    // Locks share the counter with objects and references, so each nonzero call needs a matching
    // zero call before the module can unload.
    HRESULT LockServer(int lock) override
    {
        if (lock != 0)
            ++g_moduleLocks;
        else
            --g_moduleLocks;
        return kOk;
    }
};

DummyFactory g_factory;

QString ModulePath()
{
    // The function's own address lies in this module, so the lookup gives the path of this library
    // and not that of the host program. An empty result makes DllRegisterServer fail.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ModulePath), &info) == 0 || info.dli_fname == nullptr)
        return {};
    return QString::fromLocal8Bit(info.dli_fname);
}

bool WriteText(const QString& key, const QString& name, const QString& text)
{
    return Registry::WriteValue(kRoot, ClassesKey(key), name, RegistryValue::Text(text));
}

HRESULT RegisterClassKeys(const QString& module)
{
    const QString classId = QString::fromLatin1(kClassIdText);
    const QString progId = QString::fromLatin1(kProgId);
    const QString independent = QString::fromLatin1(kVersionIndependentProgId);
    const QString description = QString::fromLatin1(kClassDescription);
    const QString classKey = QStringLiteral("CLSID\\") + classId;
    // The class's own key is removed and written again, so no stale entry outlives a registration.
    Registry::DeleteKeyTree(kRoot, ClassesKey(classKey));
    // The names lead to the class id, "CurVer" leads from the version-independent name to the
    // versioned one, and the class key leads back to both. The chain stops at the first failed
    // write, and entries written before it stay.
    bool ok =
        WriteText(progId, QString(), description) &&
        WriteText(progId + QStringLiteral("\\CLSID"), QString(), classId) &&
        WriteText(independent, QString(), description) &&
        WriteText(independent + QStringLiteral("\\CLSID"), QString(), classId) &&
        WriteText(independent + QStringLiteral("\\CurVer"), QString(), progId) &&
        WriteText(classKey, QString(), description) &&
        WriteText(classKey + QStringLiteral("\\ProgID"), QString(), progId) &&
        WriteText(classKey + QStringLiteral("\\VersionIndependentProgID"), QString(), independent) &&
        Registry::CreateKey(kRoot, ClassesKey(classKey + QStringLiteral("\\Programmable"))) &&
        WriteText(classKey + QStringLiteral("\\InprocServer32"), QString(), module) &&
        WriteText(classKey + QStringLiteral("\\InprocServer32"), QStringLiteral("ThreadingModel"),
                  QStringLiteral("Apartment")) &&
        WriteText(classKey + QStringLiteral("\\TypeLib"), QString(), QString::fromLatin1(kTypeLibraryIdText));
    return ok ? kOk : kRegistryAccess;
}

HRESULT RegisterTypeLibrary(const QString& module)
{
    const QString library =
        QStringLiteral("TypeLib\\") + QString::fromLatin1(kTypeLibraryIdText) + QStringLiteral("\\1.0");
    // Keeps the closing slash: "/opt/app/libx.so" gives "/opt/app/". Without a slash, lastIndexOf
    // gives -1, the length becomes 0 and the folder is empty.
    const QString folder = module.left(module.lastIndexOf(QLatin1Char('/')) + 1);
    const QString interfaceKey = QStringLiteral("Interface\\") + QString::fromLatin1(kDummyInterfaceIdText);
    const QString dispatchProxy = QStringLiteral("{00020420-0000-0000-C000-000000000046}");
    const bool ok =
        WriteText(library, QString(), QStringLiteral("VexoCheck 1.0 Type Library")) &&
        WriteText(library + QStringLiteral("\\0\\win32"), QString(), module) &&
        WriteText(library + QStringLiteral("\\FLAGS"), QString(), QStringLiteral("0")) &&
        WriteText(library + QStringLiteral("\\HELPDIR"), QString(), folder) &&
        WriteText(interfaceKey, QString(), QStringLiteral("IDummy")) &&
        WriteText(interfaceKey + QStringLiteral("\\ProxyStubClsid"), QString(), dispatchProxy) &&
        WriteText(interfaceKey + QStringLiteral("\\ProxyStubClsid32"), QString(), dispatchProxy) &&
        WriteText(interfaceKey + QStringLiteral("\\TypeLib"), QString(),
                  QString::fromLatin1(kTypeLibraryIdText)) &&
        WriteText(interfaceKey + QStringLiteral("\\TypeLib"), QStringLiteral("Version"),
                  QStringLiteral("1.0"));
    return ok ? kOk : kRegistryAccess;
}

}  // namespace

// C linkage keeps the names unmangled so that a loader can find them by name, and default
// visibility exports them even when the build hides symbols.
#define VEXO_CHECK_EXPORT extern "C" __attribute__((visibility("default")))

VEXO_CHECK_EXPORT HRESULT DllCanUnloadNow()
{
    // This is a snapshot: kOk means that no object, static reference or lock is held at this
    // moment.
    return g_moduleLocks.load() == 0 ? kOk : kFalse;
}

VEXO_CHECK_EXPORT HRESULT DllGetClassObject(const Guid* classId, const Guid* iid, void** object)
{
    if (object == nullptr || classId == nullptr || iid == nullptr)
        return kPointer;
    *object = nullptr;
    if (!SameGuid(*classId, kClassId))
        return kClassNotAvailable;
    // A granted request adds a module lock, for example from 0 to 1, so DllCanUnloadNow answers
    // kFalse until the caller releases the factory.
    return g_factory.QueryInterface(*iid, object);
}

VEXO_CHECK_EXPORT HRESULT DllRegisterServer()
{
    const QString module = ModulePath();
    if (module.isEmpty())
        return kFail;
    // The type library is registered only after the class keys succeed; if it then fails, the
    // class keys remain.
    const HRESULT result = RegisterClassKeys(module);
    if (result != kOk)
        return result;
    return RegisterTypeLibrary(module);
}

VEXO_CHECK_EXPORT HRESULT DllUnregisterServer()
{
    const QString classId = QString::fromLatin1(kClassIdText);
    bool ok = true;
    // "CLSID" itself is shared with every other class and always stays.
    for (const QString& key : {QString::fromLatin1(kProgId), QString::fromLatin1(kVersionIndependentProgId),
                               QStringLiteral("CLSID\\") + classId}) {
        // Missing keys are skipped, so unregistering twice still succeeds. The deletion stands
        // before "&& ok" so that an earlier failure does not stop later keys from being removed.
        if (Registry::KeyExists(kRoot, ClassesKey(key)))
            ok = Registry::DeleteKeyTree(kRoot, ClassesKey(key)) && ok;
    }
    // Names the key above "1.0", so the whole library entry goes, with every version under it.
    const QString typeLibrary = QStringLiteral("TypeLib\\") + QString::fromLatin1(kTypeLibraryIdText);
    const QString interfaceKey = QStringLiteral("Interface\\") + QString::fromLatin1(kDummyInterfaceIdText);
    for (const QString& key : {typeLibrary, interfaceKey}) {
        if (Registry::KeyExists(kRoot, ClassesKey(key)))
            ok = Registry::DeleteKeyTree(kRoot, ClassesKey(key)) && ok;
    }
    return ok ? kOk : kRegistryAccess;
}
