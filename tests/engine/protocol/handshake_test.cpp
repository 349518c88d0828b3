#include <gtest/gtest.h>

#include "engine/protocol/handshake.h"

namespace corvane::protocol {
namespace {

HttpHead parseHead(const std::string& text, HttpHeadParser::Kind kind)
{
    HttpHeadParser p(kind);
    size_t used = 0;
    EXPECT_EQ(p.feed(reinterpret_cast<const uint8_t*>(text.data()), text.size(), used), HttpHeadParser::State::Done)
        << p.error();
    EXPECT_EQ(used, text.size());
    return p.head();
}

TEST(Handshake, KeyAndAcceptFollowTheRfcSample)
{
    const uint8_t nonce[16] = {'t', 'h', 'e', ' ', 's', 'a', 'm', 'p', 'l', 'e', ' ', 'n', 'o', 'n', 'c', 'e'};
    EXPECT_EQ(makeClientKey(nonce), "dGhlIHNhbXBsZSBub25jZQ==");
    EXPECT_EQ(computeAccept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(Handshake, ParsesWsUrls)
{
    auto u = parseWsUrl("ws://example.com");
    ASSERT_TRUE(u);
    EXPECT_FALSE(u->secure);
    EXPECT_EQ(u->host, "example.com");
    EXPECT_EQ(u->port, 80);
    EXPECT_EQ(u->resource, "/");

    u = parseWsUrl("WSS://me:p%40ss@Host.example:8443/chat/room?id=1#frag");
    ASSERT_TRUE(u);
    EXPECT_TRUE(u->secure);
    EXPECT_EQ(u->host, "Host.example");
    EXPECT_EQ(u->port, 8443);
    EXPECT_EQ(u->resource, "/chat/room?id=1");
    EXPECT_EQ(u->user, "me");
    EXPECT_EQ(u->password, "p@ss");

    u = parseWsUrl("wss://[::1]/x");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->host, "::1");
    EXPECT_EQ(u->port, 443);
    EXPECT_EQ(hostHeader(*u), "[::1]");

    u = parseWsUrl("ws://[fe80::1%25eth0]:9000?q");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->port, 9000);
    EXPECT_EQ(u->resource, "/?q");
    EXPECT_EQ(hostHeader(*u), "[fe80::1%25eth0]:9000");

    u = parseWsUrl("ws://h/a b\xC3\xA9");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->resource, "/a%20b%C3%A9");

    for (const char* bad : {"http://example.com/", "example.com", "ws://", "ws:///path", "ws://host:0/",
                            "ws://host:65536/", "ws://host:12a/", "ws://[::1/", "ws://[::1]x/", "ws://ho st/",
                            "ws://host/\x01", "ws://u:%zz@host/", "ws://[]/"})
        EXPECT_FALSE(parseWsUrl(bad)) << bad;
}

TEST(Handshake, ResolvesRedirects)
{
    const WsUrl base = *parseWsUrl("ws://user:pw@example.com:8080/app/chat?x=1");
    auto r = resolveRedirect(base, "https://other.example/s");
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->secure);
    EXPECT_EQ(r->host, "other.example");
    EXPECT_EQ(r->port, 443);
    EXPECT_EQ(r->resource, "/s");
    EXPECT_TRUE(r->user.empty()) << "credentials must not travel to another host";

    r = resolveRedirect(base, "http://example.com:8080/moved");
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->secure);
    EXPECT_EQ(r->user, "user") << "same host and port keep the credentials";

    r = resolveRedirect(base, "/root?y=2");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->host, "example.com");
    EXPECT_EQ(r->port, 8080);
    EXPECT_EQ(r->resource, "/root?y=2");

    EXPECT_EQ(resolveRedirect(base, "other")->resource, "/app/other");
    EXPECT_EQ(resolveRedirect(base, "../up/./there")->resource, "/up/there");
    EXPECT_EQ(resolveRedirect(base, "../../../../x")->resource, "/x");
    EXPECT_EQ(resolveRedirect(base, "?z")->resource, "/app/chat?z");
    EXPECT_EQ(resolveRedirect(base, "//cdn.example/w")->host, "cdn.example");
    EXPECT_EQ(resolveRedirect(base, "wss://s.example")->resource, "/");

    EXPECT_FALSE(resolveRedirect(base, "ftp://example.com/"));
    EXPECT_FALSE(resolveRedirect(base, ""));
}

TEST(Handshake, BuildsARequestThatParsesBack)
{
    ClientRequest req;
    req.url = *parseWsUrl("ws://[::1]:9001/chat?room=7");
    req.key = "dGhlIHNhbXBsZSBub25jZQ==";
    req.origin = "http://example.com";
    req.subProtocols = "chat, superchat";
    req.cookie = "a=b; c=d";
    req.authorization = "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==";
    req.otherHeaders = "X-One: 1\nX-Two: 2\r\n\r\nX-Three: 3";
    const std::string text = buildClientRequest(req);
    const HttpHead head = parseHead(text, HttpHeadParser::Kind::Request);
    EXPECT_EQ(head.method, "GET");
    EXPECT_EQ(head.target, "/chat?room=7");
    ASSERT_GE(head.headers.size(), 5u);
    const char* order[] = {"Host", "Upgrade", "Connection", "Sec-WebSocket-Key", "Sec-WebSocket-Version"};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(head.headers[i].field, order[i]);
    EXPECT_EQ(head.find("Host").value_or(""), "[::1]:9001");
    EXPECT_EQ(head.find("Sec-WebSocket-Version").value_or(""), "13");
    EXPECT_EQ(head.find("Origin").value_or(""), "http://example.com");
    EXPECT_EQ(head.find("Sec-WebSocket-Protocol").value_or(""), "chat, superchat");
    EXPECT_EQ(head.find("Cookie").value_or(""), "a=b; c=d");
    EXPECT_EQ(head.find("Authorization").value_or(""), req.authorization);
    EXPECT_EQ(head.find("X-Two").value_or(""), "2");
    EXPECT_EQ(head.find("X-Three").value_or(""), "3");

    ClientRequest plain;
    plain.url = *parseWsUrl("wss://example.com:443");
    plain.key = "k";
    plain.origin = "evil\r\nX-Injected: 1";
    const HttpHead p = parseHead(buildClientRequest(plain), HttpHeadParser::Kind::Request);
    EXPECT_EQ(p.find("Host").value_or(""), "example.com") << "default port is not written";
    EXPECT_FALSE(p.find("X-Injected")) << "a value cannot open a header line of its own";
    EXPECT_FALSE(p.find("Sec-WebSocket-Protocol"));
    EXPECT_FALSE(p.find("Cookie"));
    EXPECT_FALSE(p.find("Authorization"));
}

TEST(Handshake, ChecksTheUpgradeResponse)
{
    const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
    const std::string good = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: WebSocket\r\n"
                             "Connection: keep-alive, Upgrade\r\n"
                             "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
    const HttpHead ok = parseHead(good, HttpHeadParser::Kind::Response);
    EXPECT_EQ(checkUpgradeResponse(ok, key), "");
    EXPECT_NE(checkUpgradeResponse(ok, "AQIDBAUGBwgJCgsMDQ4PEA=="), "") << "accept belongs to another key";

    auto variant = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return checkUpgradeResponse(parseHead(text, HttpHeadParser::Kind::Response), key);
    };
    EXPECT_NE(variant("101 Switching Protocols", "200 OK"), "");
    EXPECT_NE(variant("Upgrade: WebSocket", "Upgrade: h2c"), "");
    EXPECT_NE(variant("keep-alive, Upgrade", "keep-alive"), "");
    EXPECT_NE(variant("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=", "X-A: b"), "");
    EXPECT_NE(variant("\r\n\r\n", "\r\nSec-WebSocket-Extensions: permessage-deflate\r\n\r\n"), "");
    EXPECT_NE(variant("101 Switching Protocols", "302 Found").find("302"), std::string::npos);

    const HttpHead chat = parseHead(good.substr(0, good.size() - 2) + "Sec-WebSocket-Protocol: chat\r\n\r\n",
                                    HttpHeadParser::Kind::Response);
    EXPECT_EQ(checkUpgradeResponse(chat, key, "superchat, chat"), "");
    EXPECT_NE(checkUpgradeResponse(chat, key, "superchat"), "");
}

} // namespace
} // namespace corvane::protocol
