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
#include "backend/transport/NetComm.h"
#include "backend/transport/ToolRunner.h"

namespace {

const char kServer[] = R"PY(
import base64, http.server, socket, ssl, sys
portfile, logfile, user, cert, key = sys.argv[1:6]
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
        with open(logfile, 'a') as f:
            f.write('%s %s %s\n' % (scheme, self.path, auth))
        if not self.path.startswith('/webservices/netscan/v1/info/'):
            return self.reply(404, b'')
        if user != '-' and auth != 'Basic ' + base64.b64encode(user.encode()).decode():
            return self.reply(401, b'denied', [('WWW-Authenticate', 'Basic realm="scan"')])
        body = ('{"scheme": "%s", "path": "%s"}' % (scheme, self.path)).encode()
        self.reply(200, body, [('Content-Type', 'application/json')])

class Server(http.server.HTTPServer):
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
with open(portfile + '.tmp', 'w') as f:
    f.write(str(srv.server_address[1]))
import os
os.rename(portfile + '.tmp', portfile)
srv.serve_forever()
)PY";

std::string slurp(const std::string &path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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
        std::ofstream(m_dir + "/server.py") << kServer;
        m_options.SetStringOption("BINARY", m_dir + "/imgfetch");
        m_command.reset(ICommand::createCmdInstance(600, 0, 0));
        m_command->setConfigReader(&m_options);
    }

    void TearDown() override
    {
        if (m_server > 0) {
            kill(m_server, SIGTERM);
            waitpid(m_server, nullptr, 0);
        }
        ToolRunner::removeTree(m_dir);
    }

    // Self-signed certificate for 127.0.0.1 under the given name.
    void makeCertificate(const std::string &name)
    {
        const std::vector<std::string> argv = {
            "openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
            "-keyout", m_dir + "/" + name + ".key", "-out", m_dir + "/" + name + ".pem",
            "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"};
        std::string ignored;
        ASSERT_EQ(ToolRunner::run(argv, &ignored, 0), 0);
    }

    // user: "name:password" the server demands, or "-"; tls: serve TLS too.
    void startServer(const std::string &user, bool tls)
    {
        if (tls)
            makeCertificate("server");
        const std::string portFile = m_dir + "/port";
        m_server = fork();
        ASSERT_GE(m_server, 0);
        if (m_server == 0) {
            const std::string cert = tls ? m_dir + "/server.pem" : "-";
            const std::string key = tls ? m_dir + "/server.key" : "-";
            execl("/usr/bin/python3", "python3", (m_dir + "/server.py").c_str(), portFile.c_str(),
                  (m_dir + "/requests").c_str(), user.c_str(), cert.c_str(), key.c_str(),
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 200 && access(portFile.c_str(), F_OK) != 0; ++i)
            usleep(50000);
        const std::string port = slurp(portFile);
        ASSERT_FALSE(port.empty()) << "server did not start";
        m_address = "127.0.0.1:" + port;
    }

    // The stand-in tool prints `output` and exits with `status`; it records
    // each run's arguments.
    void writeTool(const std::string &output, int status)
    {
        std::ofstream(m_dir + "/tool-output") << output;
        std::ofstream(m_dir + "/imgfetch")
            << "#!/bin/sh\necho \"$*\" >> '" << m_dir << "/tool-runs'\ncat '" << m_dir
            << "/tool-output'\nexit " << status << "\n";
        chmod((m_dir + "/imgfetch").c_str(), 0700);
    }

    std::unique_ptr<NetComm> transport(const SaneConfReader *conf = nullptr)
    {
        std::unique_ptr<NetComm> comm(new NetComm(conf));
        comm->SetQuor(1);
        comm->setCommand(m_command.get());
        comm->setIPAddress(m_address.c_str());
        return comm;
    }

    std::vector<std::string> requests() const { return lines(slurp(m_dir + "/requests")); }
    std::vector<std::string> toolRuns() const { return lines(slurp(m_dir + "/tool-runs")); }

    std::string m_dir;
    std::string m_address;
    pid_t m_server = -1;
    FlatFileReader m_options;
    std::unique_ptr<ICommand> m_command;
};

const char kStatus[] = "/webservices/netscan/v1/info/scannerstatus";
const char kSupport[] = "/webservices/netscan/v1/info/scannersupport";
const char kBasic[] = "Basic c2NhbjpzM2NyZXQ=";  // scan:s3cret

}  // namespace

TEST_F(WebService, OpenServiceAnswersStatusAndProperties)
{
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
    EXPECT_EQ(comm->writeCommand(CMD_START, nullptr), CMD_START);
    EXPECT_EQ(comm->writeCommand(CMD_LOCK, nullptr), CMD_LOCK);
    EXPECT_EQ(requests(), (std::vector<std::string>{std::string("http ") + kStatus + " none",
                                                    std::string("http ") + kSupport + " none"}));
    comm->setIPAddress("");
    EXPECT_EQ(comm->writeCommand(CMD_STATUS, nullptr), 1);
}

TEST_F(WebService, PlainOnlyScannerGetsCredentialsFromTheTool)
{
    startServer("scan:s3cret", false);
    writeTool("imgfetch 2.1\nscan:s3cret\n", 0);
    auto comm = transport();
    CResponseQuor reply;
    ASSERT_EQ(comm->writeCommand(CMD_STATUS, &reply), 0);
    std::string scheme;
    ASSERT_EQ(reply.getJsonString("scheme", &scheme), QJ_OK);
    EXPECT_EQ(scheme, "http");
    EXPECT_EQ(toolRuns(), std::vector<std::string>{"--Authorization"});
    const std::vector<std::string> seen = requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::string("http ") + kStatus + " none");
    EXPECT_EQ(seen[1], std::string("http ") + kStatus + " " + kBasic);

    // the credentials are kept for the next request
    CResponseQuor again;
    ASSERT_EQ(comm->writeCommand(CMD_PROPERTIES, &again), 0);
    EXPECT_EQ(toolRuns().size(), 1u);
}

TEST_F(WebService, CredentialsTravelOnlyOverHttpsWhenOffered)
{
    startServer("scan:s3cret", true);
    writeTool("scan:s3cret\n", 0);
    auto comm = transport();
    CResponseQuor reply;
    ASSERT_EQ(comm->writeCommand(CMD_STATUS, &reply), 0);
    std::string scheme;
    ASSERT_EQ(reply.getJsonString("scheme", &scheme), QJ_OK);
    EXPECT_EQ(scheme, "https");
    EXPECT_EQ(toolRuns(), std::vector<std::string>{"--AuthorizationSecure"});
    for (const std::string &r : requests())
        if (r.compare(0, 5, "http ") == 0) {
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
    const std::string good = "NET_TLS_VERIFY=1\nNET_TLS_CAFILE=" + m_dir + "/server.pem\n";
    const std::string wrong = "NET_TLS_VERIFY=1\nNET_TLS_CAFILE=" + m_dir + "/other.pem\n";
    const std::string off = "NET_TLS_VERIFY=0\nNET_TLS_CAFILE=" + m_dir + "/other.pem\n";
    const Case cases[] = {{good.c_str(), 0}, {wrong.c_str(), 1}, {off.c_str(), 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.conf);
        unlink((m_dir + "/requests").c_str());
        std::ofstream(m_dir + "/tessel.conf") << c.conf;
        SaneConfReader conf;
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
