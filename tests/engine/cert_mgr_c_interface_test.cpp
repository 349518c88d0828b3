// The certificate manager through the exported C functions, as the package's
// component calls them: every property, method and event number, indexed
// extensions, stores in a temporary folder, and each error with its code,
// its text and nothing written.
#include "object_host.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <map>
#include <vector>

namespace {

namespace P = corvanews20::certmgr::prop;
namespace M = corvanews20::certmgr::method;
namespace E = corvanews20::certmgr::event;
using corvanews20::ArgType;
using corvanews20::kMethodOffset;
using corvanews20::kStrOffset;
using corvanews20::PropType;

using engine_test::Recorded;
using engine_test::wide;

// A host of one certificate manager whose store root is a test folder;
// methods by their numbers in the public table.
class CertHost : public engine_test::ObjectHost {
public:
    explicit CertHost(const QString& root) : ObjectHost(engine_test::kCertMgrApi)
    {
        if (handle())
            config("CertStoreRoot=" + root);
    }

    void* h() const { return handle(); }
    QString text(int id, int index = 0) { return getText(id, index); }
    QByteArray bytes(int id, int index = 0) { return getBytes(id, index); }
    int call(int method, const std::vector<Arg>& args = {}) { return ObjectHost::call(kMethodOffset + method, args); }

    std::function<int(int event)> handler;

protected:
    int answer(int event, int, void**, int*) override { return handler ? handler(event) : 0; }
};

QStringList filesUnder(const QString& dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

class CertMgrInterface : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        // Nothing in these tests may reach the user's real store.
        qputenv("CORVANE_CERTSTORE_ROOT", root_.path().toUtf8());
    }
    QString path(const QString& name) const { return files_.path() + '/' + name; }

    QTemporaryDir root_;
    QTemporaryDir files_;
};

TEST_F(CertMgrInterface, DefaultsAndEveryPropertyNumber)
{
    CertHost host(root_.path());
    ASSERT_NE(host.h(), nullptr);
    EXPECT_EQ(host.bytes(P::CertStore), QByteArray("MY"));
    EXPECT_EQ(host.text(P::ExportFormat), QStringLiteral("PFX"));
    EXPECT_EQ(host.getInt(P::ExportPrivateKey), 1);
    EXPECT_EQ(host.getInt(P::CertStoreType), 0);
    EXPECT_EQ(host.getInt(P::CertUsageFlags), 0);
    EXPECT_EQ(host.getInt(P::CertExtensionCount), 0);
    EXPECT_EQ(host.getInt(P::CertPrivateKeyAvailable), 0);

    // Each row of the public table: its forms exist, writes follow access.
    void* h = host.h();
    for (const corvanews20::PropertyInfo& p : corvanews20::certmgr::kProperties) {
        SCOPED_TRACE(p.name);
        CorvaneWS_CertMgr_SetLastErrorAndCode(h, 0, nullptr);
        const int strId = p.number + kStrOffset;
        if (p.type == PropType::String) {
            CorvaneWS_CertMgr_Get(h, strId, 0, nullptr, nullptr);
            EXPECT_NE(CorvaneWS_CertMgr_GetLastErrorCode(h), 101);
        } else {
            EXPECT_EQ(CorvaneWS_CertMgr_Set(h, strId, 0, u"x", 0), 101);
        }
        if (p.indexName) {
            EXPECT_EQ(CorvaneWS_CertMgr_CheckIndex(h, p.number, 0), 104);
            EXPECT_EQ(host.lastError(), QStringLiteral("Invalid array index (CertExtensionIndex)."));
        }
        if (!(p.access & corvanews20::kWrite)) {
            const int rc = p.type == PropType::String ? CorvaneWS_CertMgr_Set(h, strId, 0, u"x", 0)
                                                      : CorvaneWS_CertMgr_Set(h, p.number, p.indexName ? 0 : 0, nullptr, 0);
            EXPECT_EQ(rc, 102);
            EXPECT_EQ(host.lastError(), QStringLiteral("Property is read-only: %1.").arg(p.name));
        }
    }
    EXPECT_EQ(CorvaneWS_CertMgr_CheckIndex(h, 99, 0), 101);

    // Byte arrays also cross as UTF-16 text under n + 20000, strings as UTF-8 under n.
    const QString partners = QStringLiteral("Partners");
    EXPECT_EQ(CorvaneWS_CertMgr_Set(h, P::CertStore + corvanews20::kAltOffset, 0, partners.utf16(), int(partners.size())), 0);
    EXPECT_EQ(host.bytes(P::CertStore), QByteArray("Partners"));
    int chars = 0;
    const void* alt = CorvaneWS_CertMgr_Get(h, P::CertStore + corvanews20::kAltOffset, 0, &chars, nullptr);
    EXPECT_EQ(QString::fromUtf16(static_cast<const char16_t*>(alt), chars), partners);
    EXPECT_EQ(host.bytes(P::ExportFormat), QByteArray("PFX"));

    // Values the object refuses, and what it normalises.
    EXPECT_EQ(host.setInt(P::CertStoreType, 4), 105);
    EXPECT_EQ(host.setInt(P::CertStoreType, 6), 0);
    EXPECT_EQ(host.setInt(P::CertUsageFlags, 0x10000), 105);
    EXPECT_EQ(host.setInt(P::CertUsageFlags, 0x100), 105);   // inside the range, not a usage bit
    EXPECT_EQ(host.setText(P::ExportFormat, "p12"), 105);
    EXPECT_EQ(host.setText(P::ExportFormat, "pem"), 0);
    EXPECT_EQ(host.text(P::ExportFormat), QStringLiteral("PEM"));
    EXPECT_EQ(host.setText(P::CertPublicKeyAlgorithm, "DSA"), 105);
    EXPECT_EQ(host.setText(P::CertExtendedKeyUsage, "serverAuth, bogus"), 105);
    EXPECT_EQ(host.setText(P::CertUsage, "keyCertSign, cRLSign"), 0);
    EXPECT_EQ(host.getInt(P::CertUsageFlags), 0x06);
    EXPECT_EQ(host.setInt(P::CertUsageFlags, 0x80), 0);
    EXPECT_EQ(host.text(P::CertUsage), QStringLiteral("digitalSignature"));
    EXPECT_EQ(host.setText(P::CertUsage, "everything"), 105);
    EXPECT_EQ(host.setInt(P::CertExtensionCount, 1), 105);
    EXPECT_EQ(CorvaneWS_CertMgr_Do(h, kMethodOffset + 99, 0, nullptr, nullptr, nullptr), 106);

    // Config: the store root, validity and the PFX choice.
    EXPECT_EQ(host.config("CertValidityDays"), QStringLiteral("365"));
    EXPECT_EQ(host.config("PFXLegacy"), QStringLiteral("False"));
    EXPECT_EQ(host.config("CertStoreRoot"), root_.path());
    host.config("CertValidityDays=0");
    EXPECT_EQ(host.lastRc, 108);

    // Reset brings every property back.
    EXPECT_EQ(host.call(M::Reset), 0);
    EXPECT_EQ(host.text(P::ExportFormat), QStringLiteral("PFX"));
    EXPECT_EQ(host.getInt(P::CertStoreType), 0);
    EXPECT_EQ(host.getInt(P::CertUsageFlags), 0);
}

// A CA and a server certificate made in the user store, read back through
// every field, listed, exported in each format, chained, and deleted.
TEST_F(CertMgrInterface, CreateIssueListExportChainAndDelete)
{
    CertHost host(root_.path());
    ASSERT_EQ(host.setText(P::CertUsage, "keyCertSign, cRLSign, digitalSignature"), 0);
    ASSERT_EQ(host.setText(P::CertPublicKeyAlgorithm, "ECDSA_P384"), 0);
    host.config("CertValidityDays=3650");
    ASSERT_EQ(host.call(M::CreateCertificate, {{"CN=Interface CA, O=Brindle Test"}, {{}, {}, 0x5A}}), 0) << host.lastError().toStdString();
    EXPECT_EQ(host.text(P::CertSubject), QStringLiteral("CN=Interface CA, O=Brindle Test"));
    EXPECT_EQ(host.text(P::CertIssuer), host.text(P::CertSubject));
    EXPECT_EQ(host.text(P::CertSerialNumber), QStringLiteral("5A"));
    EXPECT_EQ(host.text(P::CertPublicKeyAlgorithm), QStringLiteral("ECDSA_P384"));
    EXPECT_EQ(host.getInt(P::CertPublicKeyLength), 384);
    EXPECT_EQ(host.text(P::CertSignatureAlgorithm), QStringLiteral("ecdsa-with-SHA384"));
    EXPECT_EQ(host.getInt(P::CertPrivateKeyAvailable), 1);
    EXPECT_EQ(host.text(P::CertPrivateKeyContainer), host.text(P::CertThumbprintSHA1));
    const QString caSubject = host.text(P::CertSubject);
    const QByteArray caPem = host.bytes(P::CertEncoded);
    EXPECT_TRUE(caPem.startsWith("-----BEGIN CERTIFICATE-----"));
    EXPECT_TRUE(QFile::exists(root_.path() + "/MY/" + host.text(P::CertThumbprintSHA1) + ".pem"));
    ASSERT_FALSE(host.of(E::Log).empty());
    EXPECT_EQ(host.of(E::Log).back().ints.at(0), 1);
    EXPECT_EQ(host.of(E::Log).back().texts, (QStringList{"Added \"CN=Interface CA, O=Brindle Test\" to store MY", "Store"}));

    // Extensions by index, with their count as the bound.
    const int count = int(host.getInt(P::CertExtensionCount));
    ASSERT_GE(count, 4);
    EXPECT_EQ(host.text(P::CertExtensionOID, 0), QStringLiteral("2.5.29.19"));
    EXPECT_EQ(host.getInt(P::CertExtensionCritical, 0), 1);
    EXPECT_EQ(host.bytes(P::CertExtensionValue, 0), QByteArray::fromHex("30030101ff"));   // CA:TRUE
    EXPECT_EQ(CorvaneWS_CertMgr_CheckIndex(host.h(), P::CertExtensionOID, count - 1), 0);
    EXPECT_EQ(CorvaneWS_CertMgr_CheckIndex(host.h(), P::CertExtensionOID, count), 104);
    EXPECT_EQ(host.lastError(), QStringLiteral("Invalid array index (CertExtensionIndex)."));
    EXPECT_EQ(host.setInt(P::CertExtensionCount, 1), 0);   // shows fewer
    EXPECT_EQ(CorvaneWS_CertMgr_CheckIndex(host.h(), P::CertExtensionValue, 1), 104);

    // A server certificate issued by it; the new one becomes current.
    host.config("CertSubjectAltNames=DNS:localhost, IP:127.0.0.1");
    host.config("CertValidityDays=90");
    ASSERT_EQ(host.setInt(P::CertUsageFlags, 0x80 | 0x20), 0);
    ASSERT_EQ(host.setText(P::CertExtendedKeyUsage, "serverAuth"), 0);
    ASSERT_EQ(host.setText(P::CertPublicKeyAlgorithm, "RSA2048"), 0);
    ASSERT_EQ(host.call(M::IssueCertificate, {{"CN=localhost"}, {{}, {}, 7}}), 0) << host.lastError().toStdString();
    EXPECT_EQ(host.text(P::CertIssuer), caSubject);
    EXPECT_EQ(host.text(P::CertSubjectAltNames), QStringLiteral("DNS:localhost, IP:127.0.0.1"));
    EXPECT_EQ(host.text(P::CertUsage), QStringLiteral("digitalSignature, keyEncipherment"));
    EXPECT_EQ(host.text(P::CertExtendedKeyUsage), QStringLiteral("serverAuth"));
    EXPECT_EQ(host.text(P::CertVersion), QStringLiteral("3"));
    EXPECT_FALSE(host.text(P::CertEffectiveDate).isEmpty());
    EXPECT_FALSE(host.text(P::CertFingerprint).isEmpty());
    EXPECT_EQ(host.text(P::CertThumbprintMD5).size(), 32);
    EXPECT_EQ(host.text(P::CertThumbprintSHA256).size(), 64);
    EXPECT_TRUE(host.text(P::CertPublicKey).startsWith("-----BEGIN PUBLIC KEY-----"));
    EXPECT_TRUE(host.text(P::CertPrivateKey).startsWith("-----BEGIN PRIVATE KEY-----"));
    const QString leafSha1 = host.text(P::CertThumbprintSHA1);

    // Its chain, leaf first; the CA is found in the store but is not trusted.
    host.events.clear();
    ASSERT_EQ(host.call(M::ShowCertificateChain), 0);
    const auto chain = host.of(E::CertChain);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0].texts.value(0), QStringLiteral("CN=localhost"));
    EXPECT_EQ(chain[0].texts.value(1), caSubject);
    EXPECT_EQ(chain[0].texts.value(2), QStringLiteral("07"));
    EXPECT_TRUE(chain[0].bytes.startsWith("-----BEGIN CERTIFICATE-----"));
    EXPECT_EQ(chain[1].texts.value(0), caSubject);
    EXPECT_EQ(chain[1].ints.at(1), 1);   // self-signed, not trusted
    EXPECT_NE(chain[1].ints.at(0), 0);
    EXPECT_NE(host.result, QStringLiteral("OK"));

    // Listing the store; a damaged file in it is skipped with an OnError.
    QFile broken(root_.path() + "/MY/broken.pem");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("-----BEGIN CERTIFICATE-----\nnot base64!\n-----END CERTIFICATE-----\n");
    broken.close();
    host.events.clear();
    ASSERT_EQ(host.call(M::ListStoreCertificates), 0);
    EXPECT_EQ(host.of(E::CertList).size(), 2u);
    EXPECT_TRUE(host.result.contains("CN=localhost"));
    ASSERT_EQ(host.of(E::Error).size(), 1u);
    EXPECT_EQ(host.of(E::Error)[0].ints.at(0), 201);
    EXPECT_TRUE(host.of(E::Error)[0].texts.value(0).contains("broken.pem")) << host.of(E::Error)[0].texts.value(0).toStdString();
    for (const Recorded& r : host.of(E::CertList))
        EXPECT_EQ(r.ints.at(0), 1) << r.texts.value(0).toStdString();   // both have their keys
    ASSERT_EQ(host.call(M::ListCertificateStores), 0);
    EXPECT_EQ(host.result, QStringLiteral("MY"));
    EXPECT_EQ(host.of(E::StoreList).back().texts.value(0), QStringLiteral("MY"));
    ASSERT_EQ(host.call(M::ListMachineStores), 0);
    EXPECT_EQ(host.result, QStringLiteral("ROOT"));

    // Export in each format; ExportedCert holds what was written.
    for (const char* format : {"PFX", "PEM", "DER"}) {
        SCOPED_TRACE(format);
        ASSERT_EQ(host.setText(P::ExportFormat, format), 0);
        const QString file = path(QString("leaf.") + format);
        ASSERT_EQ(host.call(M::ExportCertificate, {{file}, {"export pw"}}), 0) << host.lastError().toStdString();
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), host.bytes(P::ExportedCert));
        EXPECT_EQ(f.permissions() & QFile::ReadOther, QString(format) == "DER" ? QFile::ReadOther : QFile::Permissions());
    }
    EXPECT_TRUE(host.bytes(P::ExportedCert).startsWith('\x30'));   // DER
    ASSERT_EQ(host.setText(P::ExportFormat, "PEM"), 0);
    ASSERT_EQ(host.call(M::ExportCertificate, {{}, {}}), 0);        // no file: bytes only
    EXPECT_EQ(host.bytes(P::ExportedCert).count("BEGIN CERTIFICATE"), 2);   // with its CA
    EXPECT_EQ(host.bytes(P::ExportedCert).count("BEGIN PRIVATE KEY"), 1);

    // Selecting by subject, and deleting.
    ASSERT_EQ(host.setText(P::CertSubject, "Interface CA"), 0);
    EXPECT_EQ(host.text(P::CertSubject), caSubject);
    ASSERT_EQ(host.setText(P::CertSubject, "CN=localhost"), 0);
    EXPECT_EQ(host.text(P::CertThumbprintSHA1), leafSha1);
    ASSERT_EQ(host.call(M::DeleteCertificate), 0);
    EXPECT_FALSE(QFile::exists(root_.path() + "/MY/" + leafSha1 + ".pem"));
    EXPECT_EQ(host.text(P::CertSubject), QString());
    ASSERT_EQ(host.setText(P::CertSubject, "CN=localhost"), 0);   // gone: selects nothing, says why on use
    EXPECT_EQ(host.call(M::SaveCertificate, {{path("x.pem")}}), 206);
    EXPECT_TRUE(host.lastError().contains("matches \"CN=localhost\"")) << host.lastError().toStdString();
}

// Keys by name, a request for one, signed by a CA and imported back.
TEST_F(CertMgrInterface, KeysRequestsSigningAndImport)
{
    CertHost host(root_.path());
    ASSERT_EQ(host.setText(P::CertKeyPassword, "key pw"), 0);
    ASSERT_EQ(host.call(M::CreateKey, {{"device"}}), 0) << host.lastError().toStdString();
    EXPECT_EQ(host.call(M::CreateKey, {{"device"}}), 209);
    ASSERT_EQ(host.setText(P::CertPublicKeyAlgorithm, "RSA2048"), 0);
    ASSERT_EQ(host.call(M::CreateKey, {{"spare"}}), 0);
    host.events.clear();
    ASSERT_EQ(host.call(M::ListKeys), 0);
    EXPECT_EQ(host.result, QStringLiteral("device\nspare"));
    const auto keys = host.of(E::KeyList);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].texts, (QStringList{"device", "RSA2048"}));   // the default algorithm
    EXPECT_EQ(keys[0].ints, (std::vector<intptr_t>{2, 2048}));        // encrypted, bits
    ASSERT_EQ(host.call(M::DeleteKey, {{"spare"}}), 0);
    EXPECT_EQ(host.call(M::DeleteKey, {{"spare"}}), 208);

    // The request; a wrong key password is refused before anything is made.
    ASSERT_EQ(host.setText(P::CertKeyPassword, "wrong"), 0);
    EXPECT_EQ(host.call(M::GenerateCSR, {{"CN=device.example"}, {"device"}}), 202);
    ASSERT_EQ(host.setText(P::CertKeyPassword, "key pw"), 0);
    host.config("CertSubjectAltNames=DNS:device.example");
    ASSERT_EQ(host.call(M::GenerateCSR, {{"CN=device.example, O=Fleet"}, {"device"}}), 0) << host.lastError().toStdString();
    const QString csr = host.result;
    EXPECT_TRUE(csr.startsWith("-----BEGIN CERTIFICATE REQUEST-----"));
    ASSERT_EQ(host.call(M::ReadCSR, {{csr}}), 0);
    EXPECT_TRUE(host.result.contains("Subject: CN=device.example, O=Fleet")) << host.result.toStdString();
    EXPECT_TRUE(host.result.contains("SubjectAltNames: DNS:device.example"));

    // A CA signs it; the signed certificate comes back to the key.
    host.config("CertSubjectAltNames=");
    ASSERT_EQ(host.setText(P::CertUsage, "keyCertSign"), 0);
    ASSERT_EQ(host.call(M::CreateCertificate, {{"CN=Fleet CA"}, {{}, {}, 1}}), 0);
    ASSERT_EQ(host.setInt(P::CertUsageFlags, 0), 0);
    ASSERT_EQ(host.call(M::SignCSR, {{{}, csr.toUtf8()}, {{}, {}, 99}}), 0) << host.lastError().toStdString();
    const QString signedPem = host.result;
    EXPECT_TRUE(signedPem.startsWith("-----BEGIN CERTIFICATE-----"));
    EXPECT_EQ(host.text(P::CertSubject), QStringLiteral("CN=Fleet CA"));   // the CA stays current

    // A request whose signature does not verify: code 204, nothing returned.
    QByteArray der = QByteArray::fromBase64(csr.section("-----", 2, 2).toLatin1());
    der[der.indexOf("device") + 1] = 'E';
    EXPECT_EQ(host.call(M::SignCSR, {{{}, der}, {{}, {}, 100}}), 204);
    EXPECT_TRUE(host.lastError().startsWith("The certificate request's signature does not verify")) << host.lastError().toStdString();
    EXPECT_EQ(host.call(M::ReadCSR, {{"not a request"}}), 205);

    EXPECT_EQ(host.call(M::ImportSignedCSR, {{{}, signedPem.toUtf8()}, {"nokey"}}), 208);
    ASSERT_EQ(host.call(M::CreateKey, {{"other"}}), 0);
    EXPECT_EQ(host.call(M::ImportSignedCSR, {{{}, signedPem.toUtf8()}, {"other"}}), 215);
    ASSERT_EQ(host.call(M::ImportSignedCSR, {{{}, signedPem.toUtf8()}, {"device"}}), 0) << host.lastError().toStdString();
    EXPECT_EQ(host.text(P::CertSubject), QStringLiteral("CN=device.example, O=Fleet"));
    EXPECT_EQ(host.text(P::CertPrivateKeyContainer), QStringLiteral("device"));
    EXPECT_EQ(host.text(P::CertSerialNumber), QStringLiteral("63"));
    EXPECT_EQ(host.getInt(P::CertPrivateKeyAvailable), 1);
    EXPECT_TRUE(host.text(P::CertPrivateKey).startsWith("-----BEGIN ENCRYPTED PRIVATE KEY-----"));
}

// Reading, saving, CertEncoded, importing a PFX and a PEM pair, and the store types.
TEST_F(CertMgrInterface, ReadSaveImportAndStoreTypes)
{
    CertHost maker(root_.path());
    maker.config("CertStoreRoot=" + root_.path() + "/maker");
    ASSERT_EQ(maker.call(M::CreateCertificate, {{"CN=import.example"}, {{}, {}, 3}}), 0);
    ASSERT_EQ(maker.call(M::ExportCertificate, {{path("in.pfx")}, {"pfx pw"}}), 0);
    ASSERT_EQ(maker.call(M::SaveCertificate, {{path("cert.der")}}), 0);
    ASSERT_EQ(maker.call(M::SaveCertificate, {{path("cert.pem")}}), 0);
    ASSERT_EQ(maker.setText(P::ExportFormat, "PEM"), 0);
    ASSERT_EQ(maker.call(M::ExportCertificate, {{path("pair.pem")}, {"pem pw"}}), 0);
    const QString sha1 = maker.text(P::CertThumbprintSHA1);

    CertHost host(root_.path());
    for (const char* file : {"cert.der", "cert.pem"}) {
        ASSERT_EQ(host.call(M::ReadCertificate, {{path(file)}}), 0) << file;
        EXPECT_EQ(host.text(P::CertThumbprintSHA1), sha1);
        EXPECT_EQ(host.getInt(P::CertPrivateKeyAvailable), 0);
    }
    // A certificate without its key: no PFX with the key, nothing written.
    EXPECT_EQ(host.call(M::ExportCertificate, {{path("nokey.pfx")}, {"x"}}), 203);
    EXPECT_FALSE(QFile::exists(path("nokey.pfx")));
    EXPECT_EQ(host.call(M::IssueCertificate, {{"CN=child"}, {{}, {}, 1}}), 203);
    ASSERT_EQ(host.setInt(P::ExportPrivateKey, 0), 0);
    EXPECT_EQ(host.call(M::ExportCertificate, {{path("nokey.pfx")}, {"x"}}), 0);

    // CertEncoded both ways.
    QFile pemFile(path("cert.pem"));
    ASSERT_TRUE(pemFile.open(QIODevice::ReadOnly));
    const QByteArray pem = pemFile.readAll();
    ASSERT_EQ(host.call(M::Reset), 0);
    ASSERT_EQ(host.setBytes(P::CertEncoded, pem), 0);
    EXPECT_EQ(host.bytes(P::CertEncoded), pem);
    EXPECT_EQ(host.setBytes(P::CertEncoded, "garbage"), 201);
    EXPECT_EQ(host.text(P::CertThumbprintSHA1), sha1);   // unchanged by the failure

    // Import a PFX into the store: wrong password first, nothing written.
    const QStringList before = filesUnder(root_.path());
    EXPECT_EQ(host.call(M::ImportCertificate, {{path("in.pfx")}, {"bad"}, {}}), 202);
    EXPECT_TRUE(host.lastError().startsWith("Wrong or missing password")) << host.lastError().toStdString();
    EXPECT_EQ(filesUnder(root_.path()), before);
    ASSERT_EQ(host.call(M::ImportCertificate, {{path("in.pfx")}, {"pfx pw"}, {"import"}}), 0) << host.lastError().toStdString();
    EXPECT_EQ(host.getInt(P::CertPrivateKeyAvailable), 1);
    EXPECT_TRUE(QFile::exists(root_.path() + "/MY/" + sha1 + ".pem"));
    EXPECT_EQ(host.call(M::ImportCertificate, {{path("in.pfx")}, {"pfx pw"}, {"CN=someone else"}}), 207);
    ASSERT_EQ(host.call(M::ImportCertificate, {{path("pair.pem")}, {"pem pw"}, {}}), 0) << host.lastError().toStdString();
    EXPECT_EQ(host.call(M::ImportCertificate, {{path("pair.pem")}, {"nope"}, {}}), 202);

    // The store types: PFX file and bytes, PEM file and text, the machine store.
    struct StoreCase {
        int type;
        QByteArray store;
        const char* password;
    };
    QFile pfx(path("in.pfx"));
    ASSERT_TRUE(pfx.open(QIODevice::ReadOnly));
    QFile pair(path("pair.pem"));
    ASSERT_TRUE(pair.open(QIODevice::ReadOnly));
    const StoreCase stores[] = {
        {2, path("in.pfx").toUtf8(), "pfx pw"},
        {3, pfx.readAll(), "pfx pw"},
        {6, path("pair.pem").toUtf8(), "pem pw"},
        {7, pair.readAll(), "pem pw"},
    };
    for (const StoreCase& s : stores) {
        SCOPED_TRACE(s.type);
        ASSERT_EQ(host.setInt(P::CertStoreType, s.type), 0);
        ASSERT_EQ(host.setBytes(P::CertStore, s.store), 0);
        ASSERT_EQ(host.setText(P::CertStorePassword, s.password), 0);
        ASSERT_EQ(host.setText(P::CertSubject, "*"), 0);
        EXPECT_EQ(host.text(P::CertThumbprintSHA1), sha1);
        EXPECT_EQ(host.getInt(P::CertPrivateKeyAvailable), 1);
        EXPECT_TRUE(host.text(P::CertPrivateKey).contains("PRIVATE KEY"));
        EXPECT_EQ(host.call(M::DeleteCertificate), 211);   // only user stores change
        EXPECT_EQ(host.call(M::CreateKey, {{"k"}}), 211);
    }
    ASSERT_EQ(host.setInt(P::CertStoreType, 2), 0);
    ASSERT_EQ(host.setBytes(P::CertStore, path("in.pfx").toUtf8()), 0);
    ASSERT_EQ(host.setText(P::CertStorePassword, "wrong"), 0);
    EXPECT_EQ(host.call(M::ListStoreCertificates), 202);

    QTemporaryDir machine;
    QFile::copy(path("cert.pem"), machine.path() + "/a.pem");
    QFile::copy(path("cert.pem"), machine.path() + "/a-copy.crt");
    host.config("MachineStoreFolder=" + machine.path());
    ASSERT_EQ(host.setInt(P::CertStoreType, 1), 0);
    ASSERT_EQ(host.setBytes(P::CertStore, "ROOT"), 0);
    host.events.clear();
    ASSERT_EQ(host.call(M::ListStoreCertificates), 0);
    EXPECT_EQ(host.of(E::CertList).size(), 1u);   // one certificate, however many files hold it
    EXPECT_EQ(host.of(E::CertList).front().ints.at(0), 0);
}

TEST_F(CertMgrInterface, BadFilesAndNamesAreClearErrors)
{
    CertHost host(root_.path());
    QRandomGenerator rng(11);
    QByteArray random(4096, '\0');
    for (char& c : random)
        c = char(rng.bounded(256));
    auto write = [&](const QString& name, const QByteArray& data) {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return path(name);
    };
    ASSERT_EQ(host.call(M::CreateCertificate, {{"CN=ok"}, {{}, {}, 1}}), 0);
    ASSERT_EQ(host.call(M::ExportCertificate, {{path("good.pfx")}, {"pw"}}), 0);
    QFile good(path("good.pfx"));
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray pfx = good.readAll();
    const QByteArray pem = host.bytes(P::CertEncoded);

    struct Case {
        const char* name;
        QByteArray data;
        int readCode;
        int importCode;
    };
    QByteArray big = pem;
    while (big.size() < 10 * 1024 * 1024)
        big += pem;
    const Case cases[] = {
        {"random.bin", random, 201, 201},
        {"truncated.pem", pem.left(pem.size() / 2), 201, 201},
        {"truncated.pfx", pfx.left(pfx.size() / 2), 201, 201},
        {"big.pem", big, 212, 212},
        {"empty.pem", QByteArray(), 201, 201},
    };
    const QStringList before = filesUnder(root_.path());
    const QString subject = host.text(P::CertSubject);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = write(c.name, c.data);
        EXPECT_EQ(host.call(M::ReadCertificate, {{file}}), c.readCode);
        EXPECT_FALSE(host.lastError().isEmpty());
        EXPECT_EQ(host.call(M::ImportCertificate, {{file}, {"pw"}, {}}), c.importCode);
        EXPECT_EQ(host.text(P::CertSubject), subject);   // the current certificate stays
    }
    EXPECT_EQ(host.call(M::ReadCertificate, {{path("good.pfx")}}), 201);
    EXPECT_TRUE(host.lastError().contains("PFX")) << host.lastError().toStdString();
    EXPECT_EQ(host.call(M::ReadCertificate, {{path("missing.pem")}}), 113);
    EXPECT_EQ(filesUnder(root_.path()), before);

    // Names and validity.
    EXPECT_EQ(host.call(M::CreateCertificate, {{"XX=unknown"}, {{}, {}, 1}}), 213);
    EXPECT_EQ(host.call(M::CreateCertificate, {{"CN=neg"}, {{}, {}, -1}}), 107);
    host.config("CertValidityDays=900");
    EXPECT_EQ(host.call(M::CreateCertificate, {{"CN=long.example"}, {{}, {}, 1}}), 218);
    EXPECT_TRUE(host.lastError().contains("825")) << host.lastError().toStdString();
    host.config("CertValidityDays=30");
    host.config("CertSubjectAltNames=FTP:nope");
    EXPECT_EQ(host.call(M::CreateCertificate, {{"CN=x"}, {{}, {}, 1}}), 213);
    host.config("CertSubjectAltNames=");
    EXPECT_EQ(host.call(M::IssueCertificate, {{"CN=child"}, {{}, {}, 2}}), 214);   // "CN=ok" is no CA
    ASSERT_EQ(host.setBytes(P::CertStore, "../outside"), 0);
    EXPECT_EQ(host.call(M::CreateKey, {{"k"}}), 210);
    EXPECT_EQ(host.call(M::CreateCertificate, {{"CN=y"}, {{}, {}, 1}}), 210);
    EXPECT_EQ(filesUnder(root_.path()), before);
}

TEST_F(CertMgrInterface, EventHandlersMayFailOrDestroy)
{
    auto host = std::make_unique<CertHost>(root_.path());
    ASSERT_EQ(host->call(M::CreateCertificate, {{"CN=one"}, {{}, {}, 1}}), 0);
    ASSERT_EQ(host->call(M::CreateCertificate, {{"CN=two"}, {{}, {}, 2}}), 0);
    EXPECT_EQ(CorvaneWS_CertMgr_SetEventErrorAndCode(host->h(), 42, "handler failed"), 42);
    EXPECT_STREQ(CorvaneWS_CertMgr_GetEventError(host->h()), "handler failed");
    EXPECT_EQ(CorvaneWS_CertMgr_GetEventErrorCode(host->h()), 42);
    // Destroying the object from its own event: the listing stops, no crash.
    void* h = host->h();
    host->handler = [&](int event) {
        if (event == E::CertList)
            CorvaneWS_CertMgr_Destroy(h);
        return 0;
    };
    CorvaneWS_CertMgr_Do(h, kMethodOffset + M::ListStoreCertificates, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(host->of(E::CertList).size(), 1u);
    host->forget();   // gone already
}

} // namespace
