// The presence marker, loaded with dlopen from the test program's folder as the program loads it.
#include "core/com_registration.h"
#include "core/local_properties.h"
#include "marker/vexo_check.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/shared_library.h"
#include "support/private_home.h"

#include <gtest/gtest.h>
#include <QFileInfo>
#include <string>

namespace {

using namespace vexo_check;
using platform::Registry;
using platform::RegistryRoot;
using platform::RegistryValue;

// These key paths have no root of their own; the tests pair them with RegistryRoot::LocalMachine.
// kClassKey is built from kClasses, so kClasses has to stay defined first.
const QString kClasses = "SOFTWARE\\Classes\\";
const QString kClassKey = kClasses + "CLSID\\" + kClassIdText;

QString MarkerPath()
{
    return platform::ProgramFolder() + "libVexoCheck.so";
}

// An empty name reads the key's unnamed value. A failed read gives "<missing>" rather than an
// empty text, so an absent value can't pass for one that is stored but empty.
QString Text(const QString& key, const QString& name = QString())
{
    RegistryValue value;
    if (!Registry::ReadValue(RegistryRoot::LocalMachine, key, name, value))
        return "<missing>";
    return value.text;
}

// Each test gets its own fixture, with the marker loaded and its four entry points looked up by
// exported name. A fatal assertion in SetUp keeps the test body from running, so the tests can
// call the pointers without checking them. The library member is destroyed before the base part of
// the fixture.
class PresenceMarkerTest : public vexo::test::PrivateHomeTest {
protected:
    void SetUp() override
    {
        PrivateHomeTest::SetUp();
        // Checked apart from the load, so that a marker that was not put in the program folder is
        // told from one that is there but fails to load.
        ASSERT_TRUE(QFileInfo(MarkerPath()).isFile()) << MarkerPath().toStdString();
        ASSERT_TRUE(library.Load(MarkerPath())) << library.ErrorText().toStdString();
        registerServer = reinterpret_cast<DllRegisterServerFn>(library.Symbol("DllRegisterServer"));
        unregisterServer = reinterpret_cast<DllUnregisterServerFn>(library.Symbol("DllUnregisterServer"));
        getClassObject = reinterpret_cast<DllGetClassObjectFn>(library.Symbol("DllGetClassObject"));
        canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(library.Symbol("DllCanUnloadNow"));
        // The four lookups are judged together here, before a test can call through a null
        // pointer.
        ASSERT_TRUE(registerServer && unregisterServer && getClassObject && canUnloadNow);
    }

    platform::SharedLibrary library;
    DllRegisterServerFn registerServer = nullptr;
    DllUnregisterServerFn unregisterServer = nullptr;
    DllGetClassObjectFn getClassObject = nullptr;
    DllCanUnloadNowFn canUnloadNow = nullptr;
};

TEST_F(PresenceMarkerTest, RegisteringWritesTheClassKeysAndUnregisteringRemovesThem)
{
    // The registration holds the absolute path, in InprocServer32 and again under the type
    // library's win32 key, so the expected text is made absolute too.
    const QString module = QFileInfo(MarkerPath()).absoluteFilePath();
    // One row for each value a registration must leave behind. An empty name stands for the key's
    // unnamed value; only ThreadingModel is a named one.
    const struct {
        QString key;
        QString name;
        QString value;
    } expected[] = {
        {kClasses + "VexoCheck.Dummy.1", "", "Dummy Class"},
        {kClasses + "VexoCheck.Dummy.1\\CLSID", "", kClassIdText},
        {kClasses + "VexoCheck.Dummy", "", "Dummy Class"},
        {kClasses + "VexoCheck.Dummy\\CLSID", "", kClassIdText},
        {kClasses + "VexoCheck.Dummy\\CurVer", "", "VexoCheck.Dummy.1"},
        {kClassKey, "", "Dummy Class"},
        {kClassKey + "\\ProgID", "", "VexoCheck.Dummy.1"},
        {kClassKey + "\\VersionIndependentProgID", "", "VexoCheck.Dummy"},
        {kClassKey + "\\InprocServer32", "", module},
        {kClassKey + "\\InprocServer32", "ThreadingModel", "Apartment"},
        {kClassKey + "\\TypeLib", "", kTypeLibraryIdText},
        {kClasses + "TypeLib\\" + kTypeLibraryIdText + "\\1.0", "", "VexoCheck 1.0 Type Library"},
        {kClasses + "TypeLib\\" + kTypeLibraryIdText + "\\1.0\\0\\win32", "", module},
        {kClasses + "Interface\\" + kDummyInterfaceIdText, "", "IDummy"},
    };
    // A stale entry under the class's key is dropped by the next registration.
    ASSERT_TRUE(Registry::WriteValue(RegistryRoot::LocalMachine, kClassKey + "\\Stale", "",
                                     RegistryValue::Text("x")));
    // The first round starts with the stale key in place, the second with a complete registration,
    // so both replacing and repeating are covered.
    for (int round = 0; round < 2; ++round) {  // twice: still one set of keys
        EXPECT_EQ(registerServer(), kOk);
        for (const auto& e : expected)
            EXPECT_EQ(Text(e.key, e.name), e.value) << e.key.toStdString();
        // Programmable is tested for existence only, because the table above can only compare
        // values.
        EXPECT_TRUE(Registry::KeyExists(RegistryRoot::LocalMachine, kClassKey + "\\Programmable"));
        EXPECT_FALSE(Registry::KeyExists(RegistryRoot::LocalMachine, kClassKey + "\\Stale"));
        // The whole list is compared, order included, so an extra subkey fails here even when all
        // the expected values are right.
        EXPECT_EQ(
            Registry::SubKeyNames(RegistryRoot::LocalMachine, kClassKey),
            QStringList({"InprocServer32", "ProgID", "Programmable", "TypeLib", "VersionIndependentProgID"}));
    }
    EXPECT_EQ(GetRegisteredServerPath(kClassIdText), module);

    // Another class registered beside it stays, and so does "CLSID" itself.
    ASSERT_TRUE(Registry::WriteValue(RegistryRoot::LocalMachine, kClasses + "CLSID\\{other}", "",
                                     RegistryValue::Text("Other")));
    EXPECT_EQ(unregisterServer(), kOk);
    // These five keys are the tops of all the trees in the table above. Testing them is enough,
    // since a subkey can't exist without its parent.
    for (const QString& gone :
         {kClasses + "VexoCheck.Dummy.1", kClasses + "VexoCheck.Dummy", kClassKey,
          kClasses + "TypeLib\\" + kTypeLibraryIdText, kClasses + "Interface\\" + kDummyInterfaceIdText})
        EXPECT_FALSE(Registry::KeyExists(RegistryRoot::LocalMachine, gone)) << gone.toStdString();
    EXPECT_TRUE(Registry::KeyExists(RegistryRoot::LocalMachine, kClasses + "CLSID"));
    EXPECT_EQ(Text(kClasses + "CLSID\\{other}"), "Other");
    EXPECT_EQ(unregisterServer(), kOk);  // nothing left to remove is no failure
}

TEST_F(PresenceMarkerTest, ClassFactoryAndObject)
{
    void* object = nullptr;
    // An id other than the marker's class. The refused request must hand out nothing and must not
    // leave the module held, which canUnloadNow then confirms.
    const vexo_check::Guid otherClass = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(getClassObject(&otherClass, &kClassFactoryId, &object), kClassNotAvailable);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(canUnloadNow(), kOk);

    ASSERT_EQ(getClassObject(&kClassId, &kClassFactoryId, &object), kOk);
    // A static_cast from void* adjusts nothing, so the type named here has to match the interface
    // id that was asked for. The same goes for the other casts of returned pointers below.
    auto* factory = static_cast<IClassFactoryLike*>(object);
    EXPECT_EQ(canUnloadNow(), kFalse);  // the factory is held

    void* dummy = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, kDummyInterfaceId, &dummy), kOk);
    auto* dispatch = static_cast<IDispatchLike*>(dummy);
    // The type information agrees with the type library the registration names.
    uint32_t count = 9;
    EXPECT_EQ(dispatch->GetTypeInfoCount(&count), kOk);
    EXPECT_EQ(count, 1u);
    // Starts non-null to show that a failing call clears the pointer. With a count of 1, index 0
    // is the only valid one and index 1 is already out of range.
    void* info = reinterpret_cast<void*>(1);
    EXPECT_EQ(dispatch->GetTypeInfo(1, 0, &info), kBadIndex);
    EXPECT_EQ(info, nullptr);
    ASSERT_EQ(dispatch->GetTypeInfo(0, 0, &info), kOk);
    auto* typeInfo = static_cast<ITypeInfoLike*>(info);
    TypeAttributes attributes{};
    ASSERT_EQ(typeInfo->GetTypeAttr(&attributes), kOk);
    EXPECT_TRUE(SameGuid(attributes.guid, kDummyInterfaceId));
    EXPECT_EQ(attributes.kind, kTypeKindDispatch);
    EXPECT_EQ(attributes.functions, 0);
    // Only the dual bit is tested; other flags may be set beside it.
    EXPECT_NE(attributes.flags & kTypeFlagDual, 0);
    EXPECT_EQ(attributes.locale, 0x0409u);
    // Version 1.0 gives 1 * 10 + 0 = 10, the same version as the "1.0" key the registration
    // writes.
    EXPECT_EQ(attributes.majorVersion * 10 + attributes.minorVersion, 10);
    const char16_t* name = nullptr;
    const char16_t* help = nullptr;
    ASSERT_EQ(typeInfo->GetDocumentation(kTypeItself, &name, &help), kOk);
    EXPECT_EQ(std::u16string(name), u"IDummy");
    EXPECT_EQ(std::u16string(help), u"IDummy Interface");
    // The type has no functions, so an index other than kTypeItself finds no element.
    EXPECT_EQ(typeInfo->GetDocumentation(1, &name, &help), kElementNotFound);
    vexo_check::Guid typeLibrary{};
    ASSERT_EQ(typeInfo->GetContainingTypeLib(&typeLibrary, &name, &help), kOk);
    EXPECT_TRUE(SameGuid(typeLibrary, kTypeLibraryId));
    EXPECT_EQ(std::u16string(help), u"VexoCheck 1.0 Type Library");
    EXPECT_EQ(typeInfo->Release(), 2u);  // the factory and the object still hold the module
    int32_t id = 0;
    // The call takes pointers to writable characters, which a string literal can't supply, so the
    // name is copied into an array.
    char16_t anything[] = u"anything";
    char16_t* names[] = {anything};
    EXPECT_EQ(dispatch->GetIDsOfNames(kUnknownId, names, 1, 0, &id), kUnknownName);
    // A second reference to the same object, taken through its unknown interface.
    void* unknown = nullptr;
    ASSERT_EQ(dispatch->QueryInterface(kUnknownId, &unknown), kOk);
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(dispatch->QueryInterface(kClassFactoryId, &none), kNoInterface);
    EXPECT_EQ(none, nullptr);
    // Gives back the reference QueryInterface added. The pointer stays usable as the outer object
    // below because dispatch still holds the object.
    static_cast<IUnknownLike*>(unknown)->Release();

    // Aggregation: only the inner unknown may be asked for.
    void* refused = nullptr;
    EXPECT_EQ(factory->CreateInstance(static_cast<IUnknownLike*>(unknown), kDummyInterfaceId, &refused),
              kNoAggregation);
    EXPECT_EQ(factory->LockServer(1), kOk);
    factory->Release();
    // Zero shows that the reference from CreateInstance was the last one; the one from
    // QueryInterface was returned above.
    EXPECT_EQ(dispatch->Release(), 0u);
    EXPECT_EQ(canUnloadNow(), kFalse);  // the server lock
    EXPECT_EQ(factory->LockServer(0), kOk);
    EXPECT_EQ(canUnloadNow(), kOk);
}

// registerServer is not called in this test, so the registered path can only come from creating
// the settings object. Each one lives in its own block and is gone before the registry is read.
TEST_F(PresenceMarkerTest, TheProgramRegistersItsOwnCopyAtStart)
{
    const QString module = MarkerPath();
    {
        CLocalProperties settings;  // registers the marker when its path is not the registered one
    }
    EXPECT_EQ(GetRegisteredServerPath(kClassIdText), QFileInfo(module).absoluteFilePath());

    // A registration that differs only in letter case is not this copy: it is registered again.
    const QString inprocKey = kClassKey + "\\InprocServer32";
    // Replaces only the unnamed value and leaves the rest of the first registration alone. The
    // file name has lower-case letters, so the upper-case text is sure to differ from the real
    // path.
    ASSERT_TRUE(Registry::WriteValue(RegistryRoot::LocalMachine, inprocKey, "",
                                     RegistryValue::Text(module.toUpper())));
    {
        CLocalProperties settings;
    }
    EXPECT_EQ(GetRegisteredServerPath(kClassIdText), QFileInfo(module).absoluteFilePath());
}

}  // namespace
