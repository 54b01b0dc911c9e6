// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// Web-service requests of Quor scanners against a real HTTP server on
// loopback (python3 http.server, plain and TLS on the same port), with a
// stand-in scan tool handing out credentials.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "backend/command/CResponseQuor.h"
#include "backend/command/ICommand.h"
#include "backend/config/FlatFileReader.h"
#include "backend/config/SaneConfReader.h"
#include "backend/config/ScannerModel.h"
#include "backend/transport/NetComm.h"
#include "backend/transport/ToolRunner.h"

namespace {

// mode: "normal"; "endless" (the answer's body never ends: 64 MiB without a
// length, unless the client goes first); "stall" (headers and a few bytes,
// then 30 s of silence before the rest); "redirect-other" (to the same port
// of 127.0.0.2, where a second listener logs what reaches it);
// "redirect-same" (once to the same host, another path); "redirect-loop"
// (to itself, without end); "redirect-port" (to another port of the same
// host, where a second listener that asks for no credentials logs what
// reaches it as "@PORT").
const char kServer[] = R"PY(
import base64, http.server, socket, socketserver, ssl, sys, threading, time
portfile, logfile, user, cert, key, mode = sys.argv[1:7]
ctx = None
if cert != '-':
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)

class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass
    def reply(self, code, body, extra=()):
        self.send_response(code)
        for k, v in extra:
            self.send_header(k, v)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_GET(self):
        scheme = 'https' if isinstance(self.connection, ssl.SSLSocket) else 'http'
        auth = self.headers.get('Authorization') or 'none'
        here = self.server.server_address[0]
        port = self.server.server_address[1]
        tag = '' if here == '127.0.0.1' else '@' + here
        if here == '127.0.0.1' and port != srv.server_address[1]:
            tag = '@%d' % port
        with open(logfile, 'a') as f:
            f.write('%s%s %s %s\n' % (scheme, tag, self.path, auth))
        if tag:
            return self.reply(200, ('{"scheme": "%s", "path": "%s"}' % (scheme, self.path)).encode())
        if not self.path.startswith('/webservices/netscan/v1/info/'):
            return self.reply(404, b'')
        if user != '-' and auth != 'Basic ' + base64.b64encode(user.encode()).decode():
            return self.reply(401, b'denied', [('WWW-Authenticate', 'Basic realm="scan"')])
        if mode == 'redirect-port':
            return self.reply(302, b'', [('Location', '%s://127.0.0.1:%d%s' % (scheme, other.server_address[1], self.path))])
        if mode == 'redirect-other' and here == '127.0.0.1':
            return self.reply(302, b'', [('Location', '%s://127.0.0.2:%d%s' % (scheme, port, self.path))])
        if mode == 'redirect-same' and not self.path.endswith('/moved'):
            return self.reply(302, b'', [('Location', self.path + '/moved')])
        if mode == 'redirect-loop':
            return self.reply(302, b'', [('Location', self.path)])
        body = ('{"scheme": "%s", "path": "%s"}' % (scheme, self.path)).encode()
        if mode == 'endless':
            self.send_response(200)
            self.send_header('Content-Type', 'application/json')
            self.end_headers()
            self.wfile.write(b'{"path": "' + b'x' * 65536)
            try:
                for _ in range(1024):
                    self.wfile.write(b'x' * 65536)
                self.wfile.write(b'"}')
            except OSError:
                pass
            self.close_connection = True
            return
        if mode == 'stall':
            self.send_response(200)
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            self.wfile.write(body[:4])
            self.wfile.flush()
            time.sleep(30)
            try:
                self.wfile.write(body[4:])
            except OSError:
                pass
            return
        self.reply(200, body, [('Content-Type', 'application/json')])

class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    def get_request(self):
        sock, addr = self.socket.accept()
        sock.settimeout(10)
        first = b''
        try:
            first = sock.recv(1, socket.MSG_PEEK)
        except OSError:
            pass
        if first == b'\x16':
            if ctx is None:
                sock.close()
                raise OSError('no TLS here')
            sock = ctx.wrap_socket(sock, server_side=True)
        return sock, addr

srv = Server(('127.0.0.1', 0), Handler)
if mode == 'redirect-other':
    other = Server(('127.0.0.2', srv.server_address[1]), Handler)
    threading.Thread(target=other.serve_forever, daemon=True).start()
if mode == 'redirect-port':
    other = Server(('127.0.0.1', 0), Handler)
    threading.Thread(target=other.serve_forever, daemon=True).start()
with open(portfile + '.tmp', 'w') as f:
    f.write(str(srv.server_address[1]))
import os
os.rename(portfile + '.tmp', portfile)
srv.serve_forever()
)PY";

// Reads a whole file as text; a file that does not exist yields an empty string, which startServer
// takes as a server that never came up and the log helpers take as no entries.
std::string slurp(const std::string &path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Splits text at newlines; a final newline adds no empty entry, and empty text gives an empty
// vector.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

class WebService : public ::testing::Test {
protected:
    void SetUp() override
    {
        char dir[] = "/tmp/bnet-http-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        // The script is rewritten on each SetUp because TearDown deletes the whole directory.
        std::ofstream(m_dir + "/server.py") << kServer;
        m_options.SetStringOption("BINARY", m_dir + "/imgfetch");
        // The fixture owns the command and lends a raw pointer to each NetComm in transport, so it
        // must outlive every NetComm a test builds.
        m_command.reset(ICommand::createCmdInstance(600, 0, 0));
        // The command keeps a pointer to m_options, so a later SetStringOption on BINARY changes
        // which tool it runs, as CredentialFailuresEndTheRequest does.
        m_command->setConfigReader(&m_options);
    }

    void TearDown() override
    {
        // m_server stays -1 until startServer forks; after SIGTERM, waitpid reaps the child so it
        // leaves no zombie and is gone before a loop starts the next server.
        if (m_server > 0) {
            kill(m_server, SIGTERM);
            waitpid(m_server, nullptr, 0);
        }
        // Removing the tree also clears the request and tool logs, which is why the loop tests can
        // call TearDown then SetUp to start each case with empty logs.
        ToolRunner::removeTree(m_dir);
    }

    // Self-signed certificate for 127.0.0.1 under the given name.
    void makeCertificate(const std::string &name)
    {
        // -nodes leaves the key without a passphrase so the server can load it unattended, and the
        // IP subjectAltName lets a client that checks the name accept 127.0.0.1.
        const std::vector<std::string> argv = {"openssl",  "req",
                                               "-x509",    "-newkey",
                                               "rsa:2048", "-nodes",
                                               "-days",    "1",
                                               "-keyout",  m_dir + "/" + name + ".key",
                                               "-out",     m_dir + "/" + name + ".pem",
                                               "-subj",    "/CN=127.0.0.1",
                                               "-addext",  "subjectAltName=IP:127.0.0.1"};
        std::string ignored;
        // The tool's output is captured only to be discarded; a failed ASSERT here returns from
        // this helper alone, not from the test.
        ASSERT_EQ(ToolRunner::run(argv, &ignored, 0), 0);
    }

    // user: "name:password" the server demands, or "-"; tls: serve TLS too;
    // mode: how the server misbehaves (see the server's text).
    void startServer(const std::string &user, bool tls, const std::string &mode = "normal")
    {
        // The certificate is made before fork so the child finds server.pem and server.key at
        // once.
        if (tls)
            makeCertificate("server");
        const std::string portFile = m_dir + "/port";
        m_server = fork();
        ASSERT_GE(m_server, 0);
        if (m_server == 0) {
            // "-" for cert and key tells the script to build no TLS context, so it closes any
            // connection whose first byte starts a TLS handshake.
            const std::string cert = tls ? m_dir + "/server.pem" : "-";
            const std::string key = tls ? m_dir + "/server.key" : "-";
            // The arguments follow the script's sys.argv[1:7] order: port file, request log, user,
            // certificate, key, mode.
            execl("/usr/bin/python3", "python3", (m_dir + "/server.py").c_str(), portFile.c_str(),
                  (m_dir + "/requests").c_str(), user.c_str(), cert.c_str(), key.c_str(),
                  mode.c_str(), static_cast<char *>(nullptr));
            // If exec fails the child leaves with _exit, so it never returns into the test code or
            // runs the test's cleanup.
            _exit(127);
        }
        // Polls up to 200 times at 50 ms, about 10 s in all; the script writes the port to a .tmp
        // file and renames it, so once the file exists it holds the whole number.
        for (int i = 0; i < 200 && access(portFile.c_str(), F_OK) != 0; ++i)
            usleep(50000);
        const std::string port = slurp(portFile);
        // A missing port file reads as empty, which stops the test here instead of letting it talk
        // to port 0.
        ASSERT_FALSE(port.empty()) << "server did not start";
        m_address = "127.0.0.1";
        // The server bound port 0 and wrote the port the kernel chose as decimal text.
        m_port = static_cast<unsigned short>(atoi(port.c_str()));
    }

    // The stand-in tool prints `output` and exits with `status`; it records
    // each run's arguments.
    void writeTool(const std::string &output, int status)
    {
        // The output sits in its own file that the script cats, so any text, including an empty
        // string, needs no shell quoting.
        std::ofstream(m_dir + "/tool-output") << output;
        // echo "$*" appends the tool's arguments as one space-joined line per run, which toolRuns
        // reads back as one entry per run.
        std::ofstream(m_dir + "/imgfetch")
            << "#!/bin/sh\necho \"$*\" >> '" << m_dir << "/tool-runs'\ncat '" << m_dir
            << "/tool-output'\nexit " << status << "\n";
        // Mode 0700 makes the script executable for the test's user.
        chmod((m_dir + "/imgfetch").c_str(), 0700);
    }

    // conf may be null for no configuration file; the returned NetComm keeps pointers to conf and
    // m_command, so callers declare conf before it to destroy it afterwards.
    std::unique_ptr<NetComm> transport(const SaneConfReader *conf = nullptr)
    {
        std::unique_ptr<NetComm> comm(new NetComm(conf));
        ScannerModel quor;
        quor.setGeneration(ScannerGeneration::QUOR);
        comm->setModel(quor, nullptr);
        comm->setCommand(m_command.get());
        comm->setIPAddress(m_address.c_str());
        // Both ports get the same number because the server accepts plain HTTP and TLS on one
        // socket, choosing by peeking at the first byte.
        comm->setServicePorts(m_port, m_port);
        return comm;
    }

    // Each entry reads "scheme[@tag] path authorization", where the authorization is "none" when
    // no header was sent.
    std::vector<std::string> requests() const { return lines(slurp(m_dir + "/requests")); }
    std::vector<std::string> toolRuns() const { return lines(slurp(m_dir + "/tool-runs")); }

    std::string m_dir;
    std::string m_address;
    // Zero until startServer reads the port file.
    unsigned short m_port = 0;
    // -1 means no child to stop; it is never 0 here because the child process leaves by exec or
    // _exit.
    pid_t m_server = -1;
    FlatFileReader m_options;
    std::unique_ptr<ICommand> m_command;
};

// Both paths fall under the /webservices/netscan/v1/info/ prefix; the main listener answers 404 to
// anything else.
const char kStatus[] = "/webservices/netscan/v1/info/scannerstatus";
const char kSupport[] = "/webservices/netscan/v1/info/scannersupport";
// The exact header value the server compares against when started with user "scan:s3cret".
const char kBasic[] = "Basic c2NhbjpzM2NyZXQ=";  // scan:s3cret

}  // namespace

TEST_F(WebService, OpenServiceAnswersStatusAndProperties)
{
    // User "-" makes the server skip the Authorization check, so no tool is written and none is
    // needed.
    startServer("-", false);
    auto comm = transport();
    CResponseQuor status;
    ASSERT_EQ(comm->writeCommand(CMD_STATUS, &status), 0);
    std::string value;
    ASSERT_EQ(status.getJsonString("path", &value), QJ_OK);
    EXPECT_EQ(value, kStatus);
    EXPECT_EQ(status.isDeviceNetwork(), 1);

    CResponseQuor support;
    ASSERT_EQ(comm->writeCommand(CMD_PROPERTIES, &support), 0);
    ASSERT_EQ(support.getJsonString("path", &value), QJ_OK);
    EXPECT_EQ(value, kSupport);

    // commands without a web service are not sent
    EXPECT_EQ(comm->writeCommand(CMD_START, nullptr), TR_NOT_SUPPORTED);
    EXPECT_EQ(comm->writeCommand(CMD_LOCK, nullptr), TR_NOT_SUPPORTED);
    EXPECT_EQ(comm->writeCommand(CMD_ABORT, nullptr), TR_NOT_SUPPORTED);
    // Exactly two log entries, both plain and without credentials, show that only STATUS and
    // PROPERTIES reached the server.
    EXPECT_EQ(requests(), (std::vector<std::string>{std::string("http ") + kStatus + " none",
                                                    std::string("http ") + kSupport + " none"}));
    // With an empty address the same NetComm fails the command with 1.
    comm->setIPAddress("");
    EXPECT_EQ(comm->writeCommand(CMD_STATUS, nullptr), 1);
}

TEST_F(WebService, PlainOnlyScannerGetsCredentialsFromTheTool)
{
    startServer("scan:s3cret", false);
    // The first line holds no colon, so a successful request shows a later line of the tool's
    // output supplies the credentials.
    writeTool("imgfetch 2.1\nscan:s3cret\n", 0);
    auto comm = transport();
    CResponseQuor reply;
    ASSERT_EQ(comm->writeCommand(CMD_STATUS, &reply), 0);
    std::string scheme;
    ASSERT_EQ(reply.getJsonString("scheme", &scheme), QJ_OK);
    EXPECT_EQ(scheme, "http");
    // A plain-HTTP service makes NetComm call the tool once with --Authorization.
    EXPECT_EQ(toolRuns(), std::vector<std::string>{"--Authorization"});
    const std::vector<std::string> seen = requests();
    // The first request goes out without credentials and gets 401; the second carries the Basic
    // header built from the tool's output.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::string("http ") + kStatus + " none");
    EXPECT_EQ(seen[1], std::string("http ") + kStatus + " " + kBasic);

    // the credentials are kept for the next request
    CResponseQuor again;
    ASSERT_EQ(comm->writeCommand(CMD_PROPERTIES, &again), 0);
    // The tool log still holds one run after the second command.
    EXPECT_EQ(toolRuns().size(), 1u);
}

TEST_F(WebService, CredentialsTravelOnlyOverHttpsWhenOffered)
{
    // The same port answers TLS as well, so an HTTPS attempt is possible here.
    startServer("scan:s3cret", true);
    writeTool("scan:s3cret\n", 0);
    auto comm = transport();
    CResponseQuor reply;
    ASSERT_EQ(comm->writeCommand(CMD_STATUS, &reply), 0);
    std::string scheme;
    ASSERT_EQ(reply.getJsonString("scheme", &scheme), QJ_OK);
    EXPECT_EQ(scheme, "https");
    // With HTTPS available, the tool is asked with --AuthorizationSecure instead of
    // --Authorization.
    EXPECT_EQ(toolRuns(), std::vector<std::string>{"--AuthorizationSecure"});
    for (const std::string &r : requests())
        if (r.compare(0, 5, "http ") == 0) {
            // Any plain request logged must end in " none", i.e. it carried no Authorization
            // header.
            EXPECT_EQ(r.substr(r.size() - 5), " none") << r;
        }
    EXPECT_EQ(requests().back(), std::string("https ") + kStatus + " " + kBasic);
}

TEST_F(WebService, CredentialFailuresEndTheRequest)
{
    struct Case {
        const char *name;
        std::string output;
        int status;
        std::size_t toolRuns;
    };
    // Only wrong credentials, which the server keeps refusing with 401, lead to further tool runs,
    // up to kMaxCredentialAttempts; unusable output or a non-zero exit stops after the one run.
    const Case cases[] = {
        {"wrong credentials are retried a few times", "scan:wrong\n", 0,
         static_cast<std::size_t>(NetComm::kMaxCredentialAttempts)},
        {"no colon", "no credentials here\n", 0, 1},
        {"no output", "", 0, 1},
        {"tool fails", "scan:s3cret\n", 1, 1},
    };
    startServer("scan:s3cret", false);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The tool log is removed per case so each count covers only that case's runs.
        unlink((m_dir + "/tool-runs").c_str());
        writeTool(c.output, c.status);
        auto comm = transport();
        CResponseQuor reply;
        EXPECT_EQ(comm->writeCommand(CMD_STATUS, &reply), 1);
        EXPECT_EQ(toolRuns().size(), c.toolRuns);
    }
    // a missing tool is a failed request too
    m_options.SetStringOption("BINARY", m_dir + "/missing-tool");
    auto comm = transport();
    EXPECT_EQ(comm->writeCommand(CMD_STATUS, nullptr), 1);
}

TEST_F(WebService, CertificateCheckingFollowsTheConfiguration)
{
    startServer("scan:s3cret", true);
    makeCertificate("other");
    writeTool("scan:s3cret\n", 0);
    struct Case {
        const char *conf;
        int result;
    };
    // good names the server's own certificate as CA; wrong names an unrelated self-signed one; off
    // names the wrong one but turns checking off, so it must still succeed.
    const std::string good = "NET_TLS_VERIFY=1\nNET_TLS_CAFILE=" + m_dir + "/server.pem\n";
    const std::string wrong = "NET_TLS_VERIFY=1\nNET_TLS_CAFILE=" + m_dir + "/other.pem\n";
    const std::string off = "NET_TLS_VERIFY=0\nNET_TLS_CAFILE=" + m_dir + "/other.pem\n";
    const Case cases[] = {{good.c_str(), 0}, {wrong.c_str(), 1}, {off.c_str(), 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.conf);
        // The request log is cleared per case so the plain-request check below covers only that
        // configuration.
        unlink((m_dir + "/requests").c_str());
        std::ofstream(m_dir + "/tessel.conf") << c.conf;
        SaneConfReader conf;
        // LoadConf returns 1 when the file was read.
        ASSERT_EQ(conf.LoadConf((m_dir + "/tessel.conf").c_str()), 1);
        auto comm = transport(&conf);
        CResponseQuor reply;
        EXPECT_EQ(comm->writeCommand(CMD_STATUS, &reply), c.result);
        // whatever happens, the password never goes out in clear
        for (const std::string &r : requests())
            if (r.compare(0, 5, "http ") == 0) {
                EXPECT_EQ(r.substr(r.size() - 5), " none") << r;
            }
    }
}

// A hostile or broken service: answers that never end, stall or send the
// request elsewhere end the command with a failure, within the transfer
// limits, and nothing reaches another host.
TEST_F(WebService, HostileAnswersEndTheCommand)
{
    struct Case {
        const char *mode;
        int result;
    };
    const Case cases[] = {
        {"endless", 1},         // body capped at 1 MiB
        {"stall", 1},           // low-speed limit
        {"redirect-loop", 1},   // a few redirects at most
        {"redirect-other", 1},  // another host is never asked
        {"redirect-same", 0},   // the scanner itself may move a service
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        // The mode is a server argument, so each case starts its own server; startServer also
        // updates m_port for transport.
        startServer("-", false, c.mode);
        auto comm = transport();
        CResponseQuor reply;
        EXPECT_EQ(comm->writeCommand(CMD_STATUS, &reply), c.result);
        const std::vector<std::string> seen = requests();
        ASSERT_FALSE(seen.empty());
        for (const std::string &r : seen)
            EXPECT_EQ(r.find("@127.0.0.2"), std::string::npos) << r;
        if (std::string(c.mode) == "redirect-same") {
            std::string path;
            ASSERT_EQ(reply.getJsonString("path", &path), QJ_OK);
            // The redirect-same server answers a "/moved" request with its path, so this proves
            // the redirect was followed.
            EXPECT_EQ(path, std::string(kStatus) + "/moved");
        }
        if (std::string(c.mode) == "redirect-loop") {
            EXPECT_LE(seen.size(), 2u * 4u);  // plain and TLS attempt, each 1 + 3 redirects
        }
        // TearDown stops this case's server and deletes its directory; resetting m_server keeps
        // the fixture's own final TearDown from signalling the reaped process, and SetUp makes a
        // fresh directory and command for the next case.
        TearDown();
        m_server = -1;
        SetUp();
    }
}

// Credentials go only to the scheme, host and port that asked for them: a
// redirect to another port of the scanner is followed without them, over
// plain HTTP and over HTTPS.
TEST_F(WebService, RedirectToAnotherPortCarriesNoCredentials)
{
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "https" : "http");
        // In redirect-port mode the second listener demands no credentials and logs its entries
        // with an "@PORT" tag.
        startServer("scan:s3cret", tls, "redirect-port");
        writeTool("scan:s3cret\n", 0);
        auto comm = transport();
        CResponseQuor reply;
        EXPECT_EQ(comm->writeCommand(CMD_STATUS, &reply), 0);
        const std::vector<std::string> seen = requests();
        int elsewhere = 0, withCredentials = 0;
        for (const std::string &r : seen) {
            // An '@' marks an entry logged by the other port's listener.
            const bool other = r.find('@') != std::string::npos;
            const bool basic = r.find(kBasic) != std::string::npos;
            elsewhere += other ? 1 : 0;
            withCredentials += basic ? 1 : 0;
            // No request to the other port may carry the Basic header.
            EXPECT_FALSE(other && basic) << r;
        }
        EXPECT_GE(elsewhere, 1) << "the redirect was followed";
        EXPECT_GE(withCredentials, 1) << "the service that asked got them";
        // Same reset as in HostileAnswersEndTheCommand, so the HTTPS round gets a new directory
        // and server.
        TearDown();
        m_server = -1;
        SetUp();
    }
}

// Only a plain IPv4 literal is ever put into a URL: anything else a network
// peer or a user supplies ends the command before any request.
TEST_F(WebService, AddressMustBeAPlainIPv4Literal)
{
    // Server and tool are ready, so any request or tool run caused by a bad address would show up
    // in the logs.
    startServer("scan:s3cret", false);
    writeTool("scan:s3cret\n", 0);
    const std::string port = std::to_string(m_port);
    // The first address embeds the live port, so a URL built from it verbatim would reach the
    // server and be logged.
    const std::string bad[] = {"127.0.0.1:" + port + "/steal#",
                               "127.0.0.1/x",
                               "localhost",
                               "127.000.000.001",
                               "127.0.0.1 ",
                               "http://127.0.0.1",
                               ""};
    for (const std::string &address : bad) {
        SCOPED_TRACE(address);
        auto comm = transport();
        // The service ports are set to 0 before the address.
        comm->setServicePorts(0, 0);
        comm->setIPAddress(address.c_str());
        EXPECT_EQ(comm->writeCommand(CMD_STATUS, nullptr), 1);
    }
    // Both logs must stay empty: no address led to a request or a credential lookup.
    EXPECT_TRUE(requests().empty());
    EXPECT_TRUE(toolRuns().empty());
}

TEST_F(WebService, PlainHttpFallbackCanBeForbidden)
{
    struct Case {
        const char *conf;
        const char *user;
        bool tls;
        int result;
        bool plainSeen;
    };
    // Fallback 0 fails against a plain-only server without any plain request; with TLS and no user
    // it succeeds over HTTPS alone; fallback 1 and an empty file both allow plain HTTP.
    const Case cases[] = {
        {"NET_HTTP_FALLBACK=0\n", "scan:s3cret", false, 1, false},  // plain-only scanner
        {"NET_HTTP_FALLBACK=0\n", "-", true, 0, false},
        {"NET_HTTP_FALLBACK=1\n", "scan:s3cret", false, 0, true},  // as without the key
        {"", "scan:s3cret", false, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.conf) + c.user);
        startServer(c.user, c.tls);
        writeTool("scan:s3cret\n", 0);
        std::ofstream(m_dir + "/tessel.conf") << c.conf;
        SaneConfReader conf;
        ASSERT_EQ(conf.LoadConf((m_dir + "/tessel.conf").c_str()), 1);
        auto comm = transport(&conf);
        CResponseQuor reply;
        EXPECT_EQ(comm->writeCommand(CMD_STATUS, &reply), c.result);
        bool plain = false;
        for (const std::string &r : requests())
            plain = plain || r.compare(0, 5, "http ") == 0;
        EXPECT_EQ(plain, c.plainSeen);
        // Each case ends with the same reset so the next starts a server with its own user and TLS
        // choice.
        TearDown();
        m_server = -1;
        SetUp();
    }
}
