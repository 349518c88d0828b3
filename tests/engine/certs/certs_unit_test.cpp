// The certificate code without the engine object: names, usage, keys,
// certificates, requests, PKCS#12, the folder store and chains; bad input of
// every kind gives its error code.
#include "certs_test_support.h"

#include "engine/certs/cert_chain.h"
#include "engine/certs/cert_store.h"
#include "engine/certs/pkcs12_io.h"
#include "engine/certs/usage.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <openssl/pem.h>

#include <sys/stat.h>

using namespace certs_test;

namespace {

TEST(CertNames, SubjectsParseAndPrintBack)
{
    struct Case {
        const char* in;
        const char* shown;
    };
    const Case cases[] = {
        {"My Server", "CN=My Server"},
        {"CN=host.example, O=Org, C=DE", "CN=host.example, O=Org, C=DE"},
        {"C=DE;O=Org;CN=x", "C=DE, O=Org, CN=x"},
        {"CN=\"Smith, John\", O=Org", "CN=Smith\\, John, O=Org"},
        {"CN=a\\,b", "CN=a\\,b"},
        {"CN=x+OU=y, O=z", "CN=x + OU=y, O=z"},
        {"E=a@b.example, S=Bavaria, CN=x", "emailAddress=a@b.example, ST=Bavaria, CN=x"},
        {"2.5.4.3=by oid", "CN=by oid"},
        {"CN=Gr\xc3\xbc\xc3\x9f" "e", "CN=Gr\xc3\xbc\xc3\x9f" "e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        X509NamePtr name;
        const Error e = parseDistinguishedName(c.in, name);
        ASSERT_FALSE(e) << e.detail;
        EXPECT_EQ(nameText(name.get()), c.shown);
        X509NamePtr again;
        ASSERT_FALSE(parseDistinguishedName(nameText(name.get()), again));
        EXPECT_EQ(X509_NAME_cmp(name.get(), again.get()), 0);
    }
    for (const char* bad : {"", "  ", "XX=1", "CN=", "CN=a, , O=b", "C=DEU", "CN=\"open", "=x", "CN=\"a\"b"}) {
        SCOPED_TRACE(bad);
        X509NamePtr name;
        EXPECT_EQ(parseDistinguishedName(bad, name).code, kInvalidName);
        EXPECT_EQ(name, nullptr);
    }
}

TEST(CertUsage, FlagsNamesAndAlternativeNames)
{
    int flags = 0;
    std::string bad;
    ASSERT_TRUE(parseUsage("digitalSignature, KeyEncipherment keyCertSign;decipherOnly", flags, bad));
    EXPECT_EQ(flags, KU_DIGITAL_SIGNATURE | KU_KEY_ENCIPHERMENT | KU_KEY_CERT_SIGN | KU_DECIPHER_ONLY);
    EXPECT_EQ(usageText(flags), "digitalSignature, keyEncipherment, keyCertSign, decipherOnly");
    EXPECT_FALSE(parseUsage("digitalSignature, signEverything", flags, bad));
    EXPECT_EQ(bad, "signEverything");
    ASSERT_TRUE(parseUsage("", flags, bad));
    EXPECT_EQ(flags, 0);

    EXPECT_TRUE(validExtendedUsage("serverAuth, ClientAuth, 1.3.6.1.4.1.311.10.3.4, codeSigning", bad));
    EXPECT_EQ(extendedUsageConf("serverAuth ClientAuth 1.2.3.4"), "serverAuth,clientAuth,1.2.3.4");
    EXPECT_FALSE(validExtendedUsage("serverAuth, 1..2", bad));
    EXPECT_EQ(bad, "1..2");

    std::string conf;
    EXPECT_FALSE(subjectAltNameConf("DNS:a.example, IP:127.0.0.1 ip:::1 email:x@y.example URI:https://a/", conf));
    EXPECT_EQ(conf, "DNS:a.example,IP:127.0.0.1,IP:::1,email:x@y.example,URI:https://a/");
    EXPECT_EQ(subjectAltNameConf("IP:300.1.1.1", conf).code, kInvalidName);
    EXPECT_EQ(subjectAltNameConf("otherName:1.2.3;UTF8:x", conf).code, kInvalidName);
    EXPECT_EQ(subjectAltNameConf("DNS:@section", conf).code, kInvalidName);
    EXPECT_EQ(subjectAltNameConf("localhost", conf).code, kInvalidName);

    EXPECT_EQ(altNameForCommonName("localhost"), "DNS:localhost");
    EXPECT_EQ(altNameForCommonName("*.example.org"), "DNS:*.example.org");
    EXPECT_EQ(altNameForCommonName("::1"), "IP:::1");
    EXPECT_EQ(altNameForCommonName("My Test CA"), "");
    EXPECT_EQ(altNameForCommonName("-bad"), "");
}

TEST(CertKeys, AlgorithmsPasswordsAndBadKeys)
{
    KeyKind kind;
    for (const char* name : {"", "rsa", "RSA2048", "rsa3072", "RSA4096", "ECDSA", "ecdsa_p256", "ECDSA_P384"})
        EXPECT_TRUE(parseKeyAlgorithm(name, kind)) << name;
    for (const char* name : {"RSA1024", "DSA", "ED25519", "ECDSA_P521"})
        EXPECT_FALSE(parseKeyAlgorithm(name, kind)) << name;

    for (const char* name : {"RSA2048", "RSA3072", "ECDSA_P256", "ECDSA_P384"}) {
        SCOPED_TRACE(name);
        KeyPtr key = makeKey(name);
        ASSERT_TRUE(key);
        EXPECT_EQ(keyAlgorithmName(key.get()), name);
    }
    EXPECT_EQ(keyAlgorithmName(makeKey("ECDSA").get()), "ECDSA_P256");

    KeyPtr key = makeKey("ECDSA");
    const std::string plain = privateKeyPem(key.get(), "");
    const std::string locked = privateKeyPem(key.get(), "s3cret");
    EXPECT_NE(plain.find("BEGIN PRIVATE KEY"), std::string::npos);
    EXPECT_NE(locked.find("BEGIN ENCRYPTED PRIVATE KEY"), std::string::npos);
    EXPECT_FALSE(privateKeyPemEncrypted(plain));
    EXPECT_TRUE(privateKeyPemEncrypted(locked));

    KeyPtr back;
    ASSERT_FALSE(readPrivateKey(locked, "s3cret", back));
    EXPECT_TRUE(sameKey(back.get(), key.get()));
    ASSERT_FALSE(readPrivateKey(plain, "ignored", back));
    EXPECT_TRUE(sameKey(back.get(), key.get()));
    EXPECT_EQ(readPrivateKey(locked, "wrong", back).code, kWrongPassword);
    EXPECT_EQ(back, nullptr);
    // No password: refused at once, never a prompt on the terminal.
    EXPECT_EQ(readPrivateKey(locked, "", back).code, kWrongPassword);
    EXPECT_EQ(readPrivateKey("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n", "", back).code, kNotAKey);
    EXPECT_EQ(readPrivateKey("not a key", "", back).code, kNotAKey);
}

TEST(CertBuilding, SelfSignedLeafShowsEveryField)
{
    KeyPtr key = makeKey("RSA2048");
    CertProfile p;
    p.subject = "CN=localhost, O=Brindle Test, C=DE";
    p.serial = 0x0A2B;
    p.validityDays = 30;
    p.usageFlags = KU_DIGITAL_SIGNATURE | KU_KEY_ENCIPHERMENT;
    p.extendedUsage = "serverAuth, clientAuth";
    X509Ptr cert;
    ASSERT_FALSE(buildCertificate(p, key.get(), nullptr, nullptr, cert));
    const CertFields f = describeCertificate(cert.get());
    EXPECT_EQ(f.subject, "CN=localhost, O=Brindle Test, C=DE");
    EXPECT_EQ(f.issuer, f.subject);
    EXPECT_EQ(f.serialNumber, "0A2B");
    EXPECT_EQ(f.version, "3");
    EXPECT_EQ(f.publicKeyAlgorithm, "RSA2048");
    EXPECT_EQ(f.publicKeyLength, 2048);
    EXPECT_EQ(f.signatureAlgorithm, "sha256WithRSAEncryption");
    EXPECT_EQ(f.subjectAltNames, "DNS:localhost");   // derived from the host-like CN
    EXPECT_EQ(f.usage, "digitalSignature, keyEncipherment");
    EXPECT_EQ(f.extendedUsage, "serverAuth, clientAuth");
    EXPECT_EQ(f.thumbprintSHA1.size(), 40u);
    EXPECT_EQ(f.thumbprintMD5.size(), 32u);
    EXPECT_EQ(f.thumbprintSHA256.size(), 64u);
    EXPECT_EQ(f.fingerprint.size(), 95u);
    EXPECT_NE(f.publicKey.find("BEGIN PUBLIC KEY"), std::string::npos);
    EXPECT_EQ(f.effectiveDate.size(), 20u);
    EXPECT_LT(f.effectiveDate, f.expirationDate);
    // Not a CA: basicConstraints critical CA:FALSE, key ids, usage, SAN.
    std::vector<std::string> oids;
    for (const Extension& e : f.extensions)
        oids.push_back(e.oid);
    EXPECT_EQ(oids, (std::vector<std::string>{"2.5.29.19", "2.5.29.15", "2.5.29.37", "2.5.29.17", "2.5.29.14", "2.5.29.35"}));
    EXPECT_TRUE(f.extensions[0].critical);
    EXPECT_EQ(f.extensions[0].value, std::string("\x30\x00", 2));   // CA:FALSE encodes as an empty sequence
    EXPECT_FALSE(canIssue(cert.get()));

    // A random serial when none is given: positive and not zero.
    p.serial = 0;
    ASSERT_FALSE(buildCertificate(p, key.get(), nullptr, nullptr, cert));
    const std::string serial = describeCertificate(cert.get()).serialNumber;
    EXPECT_NE(serial.front(), '-');
    EXPECT_NE(serial, "00");
}

TEST(CertBuilding, CaIssuesLeavesAndRefusesWhatItMustNot)
{
    KeyPtr caKey = makeKey();
    CertProfile caProfile;
    caProfile.subject = "CN=Test Root CA";
    caProfile.usageFlags = kCaUsage;
    caProfile.validityDays = 3650;   // a CA may last longer than a leaf
    X509Ptr ca;
    ASSERT_FALSE(buildCertificate(caProfile, caKey.get(), nullptr, nullptr, ca));
    EXPECT_TRUE(canIssue(ca.get()));
    EXPECT_EQ(describeCertificate(ca.get()).subjectAltNames, "");

    KeyPtr leafKey = makeKey();
    X509Ptr leaf = makeCert("CN=leaf.example", leafKey.get(), ca.get(), caKey.get());
    ASSERT_TRUE(leaf);
    EXPECT_EQ(describeCertificate(leaf.get()).issuer, "CN=Test Root CA");
    std::vector<ChainElement> chain;
    EXPECT_EQ(buildChain(leaf.get(), {}, {ca.get()}, chain), "OK");
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0].status, 0);
    EXPECT_EQ(chain[1].info, kChainSelfSigned | kChainTrusted);
    EXPECT_NE(buildChain(leaf.get(), {}, {}, chain), "OK");
    EXPECT_NE(chain.at(0).status, 0);

    CertProfile p;
    p.subject = "CN=too.long";
    p.validityDays = kMaxLeafValidityDays + 1;
    X509Ptr out;
    EXPECT_EQ(buildCertificate(p, leafKey.get(), ca.get(), caKey.get(), out).code, kValidityTooLong);
    p.validityDays = kMaxLeafValidityDays;
    EXPECT_FALSE(buildCertificate(p, leafKey.get(), ca.get(), caKey.get(), out));
    // A leaf cannot issue; a CA with someone else's key cannot either.
    EXPECT_EQ(buildCertificate(p, makeKey().get(), leaf.get(), leafKey.get(), out).code, kNotACA);
    EXPECT_EQ(buildCertificate(p, makeKey().get(), ca.get(), leafKey.get(), out).code, kKeyMismatch);
    p.serial = -5;
    EXPECT_EQ(buildCertificate(p, leafKey.get(), ca.get(), caKey.get(), out).code, kInvalidArgument);
}

TEST(CertReading, BundlesDerAndBadBytes)
{
    KeyPtr key = makeKey();
    X509Ptr a = makeCert("CN=a", key.get(), nullptr, nullptr, kCaUsage);
    X509Ptr b = makeCert("CN=b", makeKey().get(), a.get(), key.get());
    const std::string bundle = "friendly text\n" + certificatePem(b.get()) + privateKeyPem(key.get(), "pw")
                             + certificatePem(a.get());
    Material m;
    ASSERT_FALSE(readCertificateData(bundle, "bundle", m));
    ASSERT_EQ(m.certs.size(), 2u);
    EXPECT_EQ(describeCertificate(m.certs[0].get()).subject, "CN=b");
    EXPECT_NE(m.keyPem.find("ENCRYPTED PRIVATE KEY"), std::string::npos);

    const Bytes der = certificateDer(a.get());
    ASSERT_FALSE(readCertificateData(der, "der", m));
    EXPECT_EQ(sha1Hex(m.certs[0].get()), sha1Hex(a.get()));

    const std::string pem = certificatePem(a.get());
    QRandomGenerator rng(7);
    std::string random(2000, '\0');
    for (char& c : random)
        c = char(rng.bounded(256));
    std::string damaged = pem;
    damaged[pem.size() / 2] = '*';
    struct Bad {
        const char* what;
        std::string data;
    };
    const Bad bad[] = {
        {"empty", ""},
        {"random", random},
        {"truncated DER", der.substr(0, der.size() - 10)},
        {"DER with a tail", der + "xx"},
        {"truncated PEM", pem.substr(0, pem.size() - 40)},
        {"damaged PEM", damaged},
        {"key only", privateKeyPem(key.get(), "")},
        {"text", "hello, certificate"},
    };
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readCertificateData(c.data, c.what, m).code, kNotACertificate);
        EXPECT_TRUE(m.certs.empty());
    }
    EXPECT_EQ(readCertificateData(std::string(kMaxInputBytes + 1, 'A'), "big", m).code, kFileTooLarge);
}

TEST(CertRequests, MadeReadSignedAndTamperedWith)
{
    KeyPtr key = makeKey("RSA2048");
    CertProfile p;
    p.subject = "CN=device.example, O=Fleet";
    p.usageFlags = KU_DIGITAL_SIGNATURE | KU_KEY_CERT_SIGN;   // asks for more than a leaf gets
    p.extendedUsage = "clientAuth";
    p.subjectAltNames = "DNS:device.example, IP:192.0.2.7";
    X509ReqPtr req;
    ASSERT_FALSE(buildRequest(p, key.get(), req));
    const std::string pem = requestPem(req.get());

    X509ReqPtr read;
    ASSERT_FALSE(readRequest(pem, read));
    CertFields f = describeRequest(read.get());
    EXPECT_EQ(f.subject, "CN=device.example, O=Fleet");
    EXPECT_EQ(f.subjectAltNames, "DNS:device.example, IP:192.0.2.7");
    EXPECT_EQ(f.extendedUsage, "clientAuth");
    EXPECT_EQ(f.publicKeyLength, 2048);

    // DER and bare base64 read as well.
    unsigned char* der = nullptr;
    const int n = i2d_X509_REQ(req.get(), &der);
    const Bytes derBytes(reinterpret_cast<char*>(der), size_t(n));
    OPENSSL_free(der);
    EXPECT_FALSE(readRequest(derBytes, read));
    std::string body = pem.substr(pem.find('\n') + 1);
    body = body.substr(0, body.find("-----END"));
    EXPECT_FALSE(readRequest(body, read));

    // One flipped bit in the signed part: the signature no longer verifies.
    Bytes tampered = derBytes;
    const size_t at = tampered.find("device.example");
    ASSERT_NE(at, std::string::npos);
    tampered[at] = 'D';
    EXPECT_EQ(readRequest(tampered, read).code, kBadRequestSignature);
    EXPECT_EQ(readRequest("garbage!", read).code, kNotARequest);
    EXPECT_EQ(readRequest(derBytes.substr(0, 50), read).code, kNotARequest);
    EXPECT_EQ(readRequest(certificatePem(makeCert("CN=x", key.get()).get()), read).code, kNotARequest);

    // Signed by a CA: the request's names and usages, minus certificate signing.
    KeyPtr caKey = makeKey();
    X509Ptr ca = makeCert("CN=Fleet CA", caKey.get(), nullptr, nullptr, kCaUsage);
    ASSERT_FALSE(readRequest(pem, read));
    CertProfile signing;
    signing.serial = 77;
    X509Ptr cert;
    ASSERT_FALSE(signRequest(read.get(), signing, ca.get(), caKey.get(), cert));
    f = describeCertificate(cert.get());
    EXPECT_EQ(f.subject, "CN=device.example, O=Fleet");
    EXPECT_EQ(f.issuer, "CN=Fleet CA");
    EXPECT_EQ(f.subjectAltNames, "DNS:device.example, IP:192.0.2.7");
    EXPECT_EQ(f.usage, "digitalSignature");
    EXPECT_EQ(f.extendedUsage, "clientAuth");
    EXPECT_FALSE(canIssue(cert.get()));
    EXPECT_TRUE(keyMatchesCertificate(key.get(), cert.get()));
    EXPECT_EQ(signRequest(read.get(), signing, nullptr, caKey.get(), cert).code, kNoCertificate);
}

TEST(CertPfx, WritesAndReadsModernAndLegacyAndRefusesBadInput)
{
    KeyPtr caKey = makeKey();
    X509Ptr ca = makeCert("CN=Chain CA", caKey.get(), nullptr, nullptr, kCaUsage);
    KeyPtr key = makeKey("RSA2048");
    X509Ptr leaf = makeCert("CN=pfx.example", key.get(), ca.get(), caKey.get());
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "modern");
        Bytes pfx;
        ASSERT_FALSE(writePfx(leaf.get(), key.get(), {ca.get()}, "pfx pass", legacy, pfx));
        EXPECT_TRUE(looksLikePfx(pfx));

        // The MAC: our digest and rounds, never one round.
        const unsigned char* p = reinterpret_cast<const unsigned char*>(pfx.data());
        Pkcs12Ptr p12(d2i_PKCS12(nullptr, &p, long(pfx.size())));
        ASSERT_TRUE(p12);
        const X509_ALGOR* macAlg = nullptr;
        const ASN1_INTEGER* iter = nullptr;
        PKCS12_get0_mac(nullptr, &macAlg, nullptr, &iter, p12.get());
        const ASN1_OBJECT* macOid = nullptr;
        X509_ALGOR_get0(&macOid, nullptr, nullptr, macAlg);
        EXPECT_EQ(OBJ_obj2nid(macOid), legacy ? NID_sha1 : NID_sha256);
        EXPECT_EQ(ASN1_INTEGER_get(iter), kPfxIterations);

        PfxContent c;
        ASSERT_FALSE(readPfx(pfx, "pfx pass", c));
        EXPECT_EQ(sha1Hex(c.cert.get()), sha1Hex(leaf.get()));
        EXPECT_TRUE(sameKey(c.key.get(), key.get()));
        ASSERT_EQ(c.others.size(), 1u);
        EXPECT_EQ(sha1Hex(c.others[0].get()), sha1Hex(ca.get()));

        EXPECT_EQ(readPfx(pfx, "wrong", c).code, kWrongPassword);
        EXPECT_EQ(readPfx(pfx, "", c).code, kWrongPassword);
        EXPECT_EQ(readPfx(pfx.substr(0, pfx.size() / 2), "pfx pass", c).code, kNotAPfx);
    }
    // Certificate only, empty password.
    Bytes pfx;
    ASSERT_FALSE(writePfx(ca.get(), nullptr, {}, "", false, pfx));
    PfxContent c;
    ASSERT_FALSE(readPfx(pfx, "", c));
    EXPECT_FALSE(c.key);
    EXPECT_EQ(readPfx("random bytes, not DER", "", c).code, kNotAPfx);

    // A file asking for an absurd number of MAC rounds is refused before any work.
    {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(pfx.data());
        Pkcs12Ptr p12(d2i_PKCS12(nullptr, &p, long(pfx.size())));
        ASSERT_TRUE(PKCS12_set_mac(p12.get(), "", 0, nullptr, 0, int(kMaxPfxIterations) + 1, EVP_sha256()));
        unsigned char* der = nullptr;
        const int n = i2d_PKCS12(p12.get(), &der);
        const Bytes heavy(reinterpret_cast<char*>(der), size_t(n));
        OPENSSL_free(der);
        EXPECT_EQ(readPfx(heavy, "", c).code, kNotAPfx);
    }
    EXPECT_EQ(writePfx(leaf.get(), caKey.get(), {}, "x", false, pfx).code, kKeyMismatch);
}

// Password-based encryption parameters asking for `rounds` (nothing is derived
// while they are made).
X509_ALGOR* heavyAlgorithm(int kind, long rounds)
{
    switch (kind) {
    case 0:
        return PKCS5_pbe2_set_iv(EVP_aes_256_cbc(), int(rounds), nullptr, 0, nullptr, NID_hmacWithSHA256);
    case 1:
        return PKCS5_pbe_set(NID_pbe_WithSHA1And3_Key_TripleDES_CBC, int(rounds), nullptr, 0);
    default:   // scrypt, N x r x p beyond the cap with little memory
        return PKCS5_pbe2_set_scrypt(EVP_aes_256_cbc(), nullptr, 0, nullptr, 16384, 8, 1000);
    }
}

void makeHeavy(X509_ALGOR* target, int kind, long rounds)
{
    X509_ALGOR* heavy = heavyAlgorithm(kind, rounds);
    ASSERT_NE(heavy, nullptr);
    ASSERT_EQ(X509_ALGOR_copy(target, heavy), 1);
    X509_ALGOR_free(heavy);
}

// A file may choose the rounds of every key derivation in it, not only its
// MAC's: a PFX with a valid one-round MAC whose key or certificate bags ask
// for billions of rounds, and an encrypted PEM key that does, are refused
// before any is run. The files are made with one round and their parameters
// then rewritten, so nothing heavy runs here either.
TEST(CertKeyDerivation, RoundsOfEveryPfxBagAndPemKeyAreCapped)
{
    KeyPtr key = makeKey();
    X509Ptr cert = makeCert("CN=rounds.example", key.get());
    const long over = kMaxKeyDerivationRounds + 1;
    enum Where { Nowhere, KeyBag, CertSafe, KeyInEncryptedSafe };
    struct Case {
        const char* name;
        Where where;
        int kind;   // heavyAlgorithm
        long rounds;
    } const pfxCases[] = {
        {"as made", Nowhere, 0, 0},
        {"key PBKDF2", KeyBag, 0, 2147483647},
        {"key PKCS#12 PBE", KeyBag, 1, over},
        {"key scrypt", KeyBag, 2, 0},
        {"certificate safe PBKDF2", CertSafe, 0, over},
        {"certificate safe PKCS#12 PBE", CertSafe, 1, 2147483647},
        {"key inside an encrypted safe", KeyInEncryptedSafe, 0, over},
    };
    for (const Case& c : pfxCases) {
        SCOPED_TRACE(c.name);
        STACK_OF(PKCS12_SAFEBAG)* keyBags = nullptr;
        STACK_OF(PKCS12_SAFEBAG)* certBags = nullptr;
        ASSERT_NE(PKCS12_add_key(&keyBags, key.get(), 0, 1, NID_aes_256_cbc, "pw"), nullptr);
        ASSERT_NE(PKCS12_add_cert(&certBags, cert.get()), nullptr);
        if (c.where == KeyBag || c.where == KeyInEncryptedSafe) {
            X509_ALGOR* alg = nullptr;
            X509_SIG_getm(const_cast<X509_SIG*>(PKCS12_SAFEBAG_get0_pkcs8(sk_PKCS12_SAFEBAG_value(keyBags, 0))), &alg,
                          nullptr);
            makeHeavy(alg, c.kind, c.rounds);
        }
        STACK_OF(PKCS7)* safes = nullptr;
        ASSERT_NE(PKCS12_add_safe(&safes, certBags, NID_aes_256_cbc, 1, "pw"), 0);
        ASSERT_NE(PKCS12_add_safe(&safes, keyBags, c.where == KeyInEncryptedSafe ? NID_aes_256_cbc : -1, 1, "pw"), 0);
        if (c.where == CertSafe)
            makeHeavy(sk_PKCS7_value(safes, 0)->d.encrypted->enc_data->algorithm, c.kind, c.rounds);
        Pkcs12Ptr p12(PKCS12_add_safes(safes, 0));
        sk_PKCS7_pop_free(safes, PKCS7_free);
        sk_PKCS12_SAFEBAG_pop_free(keyBags, PKCS12_SAFEBAG_free);
        sk_PKCS12_SAFEBAG_pop_free(certBags, PKCS12_SAFEBAG_free);
        ASSERT_TRUE(p12);
        ASSERT_EQ(PKCS12_set_mac(p12.get(), "pw", -1, nullptr, 0, 1, EVP_sha256()), 1);
        unsigned char* der = nullptr;
        const int n = i2d_PKCS12(p12.get(), &der);
        ASSERT_GT(n, 0);
        const Bytes pfx(reinterpret_cast<char*>(der), size_t(n));
        OPENSSL_free(der);

        PfxContent content;
        const Error e = readPfx(pfx, "pw", content);
        if (c.where == Nowhere) {
            EXPECT_FALSE(e) << e.detail;
            EXPECT_TRUE(sameKey(content.key.get(), key.get()));
        } else {
            EXPECT_EQ(e.code, kNotAPfx) << e.detail;
            EXPECT_NE(e.detail.find("rounds"), std::string::npos) << e.detail;
        }
    }

    // Encrypted PKCS#8 PEM keys.
    const std::string locked = privateKeyPem(key.get(), "pw");
    for (const Case& c : {Case{"PBKDF2", KeyBag, 0, 2147483647}, Case{"PKCS#12 PBE", KeyBag, 1, over},
                          Case{"scrypt", KeyBag, 2, 0}}) {
        SCOPED_TRACE(c.name);
        BioPtr in = memoryBio(locked);
        std::unique_ptr<X509_SIG, Deleter<X509_SIG_free>> sig(PEM_read_bio_PKCS8(in.get(), nullptr, nullptr, nullptr));
        ASSERT_TRUE(sig);
        X509_ALGOR* alg = nullptr;
        X509_SIG_getm(sig.get(), &alg, nullptr);
        makeHeavy(alg, c.kind, c.rounds);
        BioPtr out(BIO_new(BIO_s_mem()));
        ASSERT_EQ(PEM_write_bio_PKCS8(out.get(), sig.get()), 1);
        const std::string pem = "leading text\n" + bioBytes(out.get());
        KeyPtr back;
        const Error e = readPrivateKey(pem, "pw", back);
        EXPECT_EQ(e.code, kNotAKey) << e.detail;
        EXPECT_NE(e.detail.find("rounds"), std::string::npos) << e.detail;
        EXPECT_EQ(back, nullptr);
    }
}

TEST(CertStore, FoldersOfPemFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const FolderStore store(dir.path().toStdString());
    std::vector<std::string> names;
    ASSERT_FALSE(store.listStores(names));
    EXPECT_EQ(names, std::vector<std::string>{"MY"});

    KeyPtr key = makeKey();
    X509Ptr cert = makeCert("CN=stored", key.get());
    X509Ptr other = makeCert("CN=other", makeKey().get());
    ASSERT_FALSE(store.addCertificate("MY", cert.get(), privateKeyPem(key.get(), "pw")));
    ASSERT_FALSE(store.addCertificate("Partners", other.get(), ""));
    ASSERT_FALSE(store.listStores(names));
    EXPECT_EQ(names, (std::vector<std::string>{"MY", "Partners"}));

    const QString file = dir.path() + "/MY/" + QString::fromStdString(sha1Hex(cert.get())) + ".pem";
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);   // holds a key
    EXPECT_EQ(QDir(dir.path() + "/MY").entryList(QDir::Files | QDir::Hidden).size(), 1);   // no temporary left

    // A damaged file is skipped, not fatal.
    writeFile(dir.path() + "/MY/broken.pem", "-----BEGIN CERTIFICATE-----\n!!\n-----END CERTIFICATE-----\n");
    std::vector<StoredCert> list;
    std::vector<std::string> skipped;
    ASSERT_FALSE(store.certificates("MY", list, &skipped));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(skipped, std::vector<std::string>{"broken.pem"});
    EXPECT_FALSE(list[0].keyPem.empty());
    EXPECT_EQ(list[0].file, sha1Hex(cert.get()));

    ASSERT_FALSE(store.removeCertificate("MY", cert.get()));
    EXPECT_EQ(store.removeCertificate("MY", cert.get()).code, kCertificateNotFound);

    // Keys by name.
    ASSERT_FALSE(store.addKey("MY", "signing", key.get(), "pw"));
    EXPECT_EQ(store.addKey("MY", "signing", key.get(), "").code, kKeyExists);
    ASSERT_FALSE(store.addKey("MY", "plain", makeKey("RSA2048").get(), ""));
    std::vector<StoredKey> keys;
    ASSERT_FALSE(store.keys("MY", keys));
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].name, "plain");
    EXPECT_FALSE(keys[0].encrypted);
    EXPECT_EQ(keyAlgorithmName(keys[0].publicKey.get()), "RSA2048");
    EXPECT_TRUE(keys[1].encrypted);
    EXPECT_TRUE(sameKey(keys[1].publicKey.get(), key.get()));
    std::string pem;
    ASSERT_FALSE(store.keyPem("MY", "signing", pem));
    KeyPtr back;
    EXPECT_FALSE(readPrivateKey(pem, "pw", back));
    ASSERT_FALSE(store.removeKey("MY", "signing"));
    EXPECT_EQ(store.keyPem("MY", "signing", pem).code, kKeyNotFound);
    EXPECT_EQ(store.removeKey("MY", "signing").code, kKeyNotFound);

    // Names never leave the root.
    for (const char* bad : {"..", "../escape", "a/b", ".hidden", "", "x\\y"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(store.addCertificate(bad, cert.get(), "").code, kStoreError);
        EXPECT_NE(store.addKey("MY", bad, key.get(), "").code, 0);
    }
    EXPECT_FALSE(QFile::exists(dir.path() + "/../escape"));
}

TEST(CertFiles, AtomicWritesAndSizeLimit)
{
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/out.pem").toStdString();
    ASSERT_FALSE(writeFileAtomic(path, "first", false));
    ASSERT_FALSE(writeFileAtomic(path, "second", true));
    Bytes data;
    ASSERT_FALSE(readFileBytes(path, data));
    EXPECT_EQ(data, "second");
    EXPECT_EQ(readFileBytes(path, data, 3).code, kFileTooLarge);
    EXPECT_EQ(readFileBytes(path + ".missing", data).code, kFileError);
    EXPECT_EQ(writeFileAtomic(dir.path().toStdString() + "/no/such/dir/x", "x", false).code, kCannotWrite);
}

} // namespace
