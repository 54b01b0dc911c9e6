// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// Web services of scanners of the Quor generation: requests over libcurl to
// the scanner's own address only, TLS settings, redirects, credential rounds
// asked of the scan tool, and the limits of time and size of an exchange.
#include "backend/transport/NetComm.h"

#include <algorithm>
#include <curl/curl.h>

#include "backend/command/CResponseQuor.h"
#include "backend/command/ICommand.h"
#include "backend/config/ConfigReader.h"
#include "backend/transport/NetCommInternal.h"
#include "backend/transport/ToolRunner.h"
#include "backend/config/OptionKeys.h"

using netcomm::monotonicMs;

namespace {

// Most of the scan tool's output read when it is asked for credentials.
const std::size_t kMaxToolOutput = 64 * 1024;

// Web services: their answers are a few KiB of JSON.
const std::size_t kMaxBody = 1 << 20;
const long kRequestTimeoutMs = 10000;  // one request, connection included
const long kCommandTimeoutMs = 30000;  // one command, credential rounds included
const long kLowSpeedBytes = 16;        // bytes per second below which ...
const long kLowSpeedSeconds = 5;       // ... for this long a transfer ends
const int kMaxRedirects = 3;           // followed, to the same host only

const char kStatusPath[] = "/webservices/netscan/v1/info/scannerstatus";
const char kSupportPath[] = "/webservices/netscan/v1/info/scannersupport";

// Scheme and host of an absolute URL, and its port (the scheme's default
// when none is given); false when it does not parse.
bool urlSchemeAndHost(const char *url, std::string *scheme, std::string *host,
                      std::string *port = nullptr)
{
    CURLU *u = curl_url();
    if (u == nullptr)
        return false;
    char *s = nullptr;
    char *h = nullptr;
    char *p = nullptr;
    const bool ok =
        curl_url_set(u, CURLUPART_URL, url, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_SCHEME, &s, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK &&
        (port == nullptr || curl_url_get(u, CURLUPART_PORT, &p, CURLU_DEFAULT_PORT) == CURLUE_OK);
    if (ok) {
        *scheme = s;
        *host = h;
        if (port != nullptr)
            *port = p;
    }
    curl_free(s);
    curl_free(h);
    curl_free(p);
    curl_url_cleanup(u);
    return ok;
}

// Scheme, host and port of a URL in one text ("" when it does not parse):
// credentials go only where this is the same as for the request that
// asked for them.
std::string urlOrigin(const std::string &url)
{
    std::string scheme, host, port;
    if (!urlSchemeAndHost(url.c_str(), &scheme, &host, &port))
        return std::string();
    return scheme + "://" + host + ":" + port;
}

// Bounds of one transfer: left milliseconds in all (at most 5 s of them to
// connect), no crawling, no answer longer than kMaxBody.
void setTransferLimits(CURL *curl, long left)
{
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, left < 5000 ? left : 5000L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, left);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE, static_cast<long>(kMaxBody));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
}

// Certificate checking of an HTTPS transfer; caFile (when given) is the CA
// bundle used for it.
void setCertificateChecking(CURL *curl, bool check, const std::string &caFile)
{
    if (check) {
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!caFile.empty())
            curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    } else {
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    }
}

}  // namespace

size_t NetComm::writer(char *data, size_t size, size_t nmemb, void *userData)
{
    std::string *body = static_cast<std::string *>(userData);
    if (body == nullptr || data == nullptr)
        return 0;
    const std::size_t n = size * nmemb;
    if (n > kMaxBody - body->size())
        return 0;  // ends the transfer: no answer of a scanner is that long
    body->append(data, n);
    return n;
}

std::string NetComm::serviceUrl(bool secure, const char *path) const
{
    if (!isPlainIPv4(m_ipAddress))
        return std::string();
    const unsigned short port = secure ? m_httpsPort : m_httpPort;
    return std::string(secure ? "https://" : "http://") + m_ipAddress +
           (port != 0 ? ":" + std::to_string(port) : std::string()) + path;
}

bool NetComm::isOwnService(const std::string &url, bool secure, bool *tls) const
{
    std::string scheme, host;
    if (!urlSchemeAndHost(url.c_str(), &scheme, &host) || host != m_ipAddress ||
        (scheme != "http" && scheme != "https") || (scheme == "http" && secure) ||
        (scheme == "http" && !m_httpFallback))
        return false;
    *tls = scheme == "https";
    return true;
}

long NetComm::requestTimeLeft() const
{
    if (m_commandDeadline == 0)
        return kRequestTimeoutMs;
    const long long remaining = m_commandDeadline - monotonicMs();
    if (remaining <= 0)
        return 0;
    return remaining < kRequestTimeoutMs ? static_cast<long>(remaining) : kRequestTimeoutMs;
}

long NetComm::httpGet(const std::string &url, int deleteFlag, bool secure, int verify,
                      bool withCredentials, std::string *body)
{
    const long failed = secure ? -1 : 0;
    std::string local;
    std::string *sink = body != nullptr ? body : &local;
    sink->clear();
    std::string credentials;
    if (withCredentials && !m_user.empty() && !m_password.empty())
        credentials = m_user + ":" + m_password;
    std::string target = url;
    const std::string origin = urlOrigin(url);
    long code = failed;
    // Redirects are followed here, not by libcurl: only to the scanner
    // itself, never from HTTPS to HTTP, and only a few times.
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
        bool tls = false;
        if (!isOwnService(target, secure, &tls)) {
            log_error(CLOG_PREFIX "[ERROR] request to %s refused: not the scanner's own service",
                      CLOG_ARGS, hop == 0 ? "an unusable address" : "a redirect target");
            code = failed;
            break;
        }
        const long left = requestTimeLeft();
        if (left <= 0) {
            log_error(CLOG_PREFIX "[ERROR] web service command took too long", CLOG_ARGS);
            code = failed;
            break;
        }
        log_debug(CLOG_PREFIX "URL: %s", CLOG_ARGS, target.c_str());
        CURL *curl = curl_easy_init();
        if (curl == nullptr)
            return failed;
        sink->clear();
        curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
        if (deleteFlag == 1)
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "DELETE");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &NetComm::writer);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, sink);
        curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
        setTransferLimits(curl, left);
        curl_easy_setopt(curl, CURLOPT_UNRESTRICTED_AUTH, 0L);
        // A redirect to another port or scheme of the scanner is followed,
        // but without the credentials.
        const bool sameOrigin = !origin.empty() && urlOrigin(target) == origin;
        if (!credentials.empty() && !sameOrigin)
            log_debug(CLOG_PREFIX "redirect to another port or scheme: no credentials", CLOG_ARGS);
        if (!credentials.empty() && sameOrigin) {
            curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
            curl_easy_setopt(curl, CURLOPT_USERPWD, credentials.c_str());
        }
        // Scanners carry self-signed certificates: checking is off unless
        // the backend configuration turns it on.
        if (tls)
            setCertificateChecking(curl, m_tlsVerify || verify != 1, m_caFile);
        CURLcode res = curl_easy_perform(curl);
        log_debug(CLOG_PREFIX "perform result: %d", CLOG_ARGS, static_cast<int>(res));
        code = failed;
        if (res == CURLE_OK)
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        log_debug(CLOG_PREFIX "HTTP Response code: %ld result: %s", CLOG_ARGS, code,
                  curl_easy_strerror(res));
        std::string next;
        char *location = nullptr;
        if (res == CURLE_OK && code >= 300 && code < 400 &&
            curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK &&
            location != nullptr)
            next = location;
        curl_easy_cleanup(curl);
        if (res != CURLE_OK)
            sink->clear();
        if (next.empty())
            break;
        if (hop == kMaxRedirects) {
            log_error(CLOG_PREFIX "[ERROR] too many redirects", CLOG_ARGS);
            sink->clear();
            code = failed;
            break;
        }
        sink->clear();
        target = next;
    }
    if (!credentials.empty())
        std::fill(credentials.begin(), credentials.end(), '\0');
    return code;
}

long NetComm::post(const std::string &url, int deleteFlag, std::string *body)
{
    return httpGet(url, deleteFlag, false, 1, m_plainCredentials, body);
}

long NetComm::postSecure(const std::string &url, int deleteFlag, int verify, std::string *body)
{
    return httpGet(url, deleteFlag, true, verify, true, body);
}

int NetComm::fetchCredentials(const char *flag)
{
    const char *binary = m_options != nullptr ? m_options->GetStringOption(key::BINARY) : nullptr;
    std::vector<std::string> argv = splitProgram(binary != nullptr ? binary : "");
    if (argv.empty()) {
        log_error(CLOG_PREFIX "Failed to run command", CLOG_ARGS);
        return 1;
    }
    argv.push_back(flag);
    std::string output;
    int status = ToolRunner::run(argv, &output, kMaxToolOutput);
    if (status != 0) {
        log_error(CLOG_PREFIX "Failed to run command (status %d)", CLOG_ARGS, status);
        return 1;
    }
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    if (output.empty())
        return 1;
    const std::size_t lineStart = output.rfind('\n');
    std::string last = lineStart == std::string::npos ? output : output.substr(lineStart + 1);
    std::fill(output.begin(), output.end(), '\0');
    const std::size_t colon = last.find(':');
    if (colon == std::string::npos)
        return 2;
    m_user = last.substr(0, colon);
    m_password = last.substr(colon + 1);
    std::fill(last.begin(), last.end(), '\0');
    return 0;
}

// status: the answer the scanner already gave to the request without
// credentials.
long NetComm::plainExchange(const std::string &url, std::string *body, long status)
{
    return credentialRounds(url, body, status, false);
}

long NetComm::secureExchange(const std::string &url, std::string *body)
{
    return credentialRounds(url, body, postSecure(url, 0, 1, body), true);
}

long NetComm::credentialRounds(const std::string &url, std::string *body, long status, bool secure)
{
    for (int attempt = 0; status == 401 && attempt < kMaxCredentialAttempts; ++attempt) {
        int rc = fetchCredentials(secure ? "--AuthorizationSecure" : "--Authorization");
        if (rc == 2 && secure)
            log_debug(CLOG_PREFIX "Credential pattern not found", CLOG_ARGS);
        else if (rc == 2)
            log_debug(CLOG_PREFIX "Didn't get the credential pattern", CLOG_ARGS);
        if (rc != 0)
            return -2;
        m_plainCredentials = !secure;
        status = secure ? postSecure(url, 0, 1, body) : post(url, 0, body);
    }
    if (status == 401)
        body->clear();
    return status;
}

int NetComm::doWriteCmdQuor(int id, CResponseBase *reply)
{
    const char *path = id == CMD_STATUS       ? kStatusPath
                       : id == CMD_PROPERTIES ? kSupportPath
                                              : nullptr;
    if (path == nullptr)
        return TR_NOT_SUPPORTED;
    if (!isPlainIPv4(m_ipAddress)) {
        log_error(CLOG_PREFIX "[ERROR] scanner address is not a plain IPv4 address", CLOG_ARGS);
        return 1;
    }
    CResponseQuor own;
    CResponseQuor *quorReply = reply != nullptr ? dynamic_cast<CResponseQuor *>(reply) : &own;
    if (quorReply == nullptr)
        return 1;
    quorReply->setDeviceTypeNetwork(1);
    log_debug(CLOG_PREFIX "URLpath: %s", CLOG_ARGS, path);
    log_debug(CLOG_PREFIX "IP: %s", CLOG_ARGS, m_ipAddress);

    const std::string httpUrl = serviceUrl(false, path);
    const std::string httpsUrl = serviceUrl(true, path);
    struct DeadlineReset {
        long long &deadline;
        ~DeadlineReset() { deadline = 0; }
    } reset{m_commandDeadline};
    m_commandDeadline = monotonicMs() + kCommandTimeoutMs;
    std::string body;
    // With NET_HTTP_FALLBACK=0 nothing goes over plain HTTP.
    long status = m_httpFallback ? post(httpUrl, 0, &body) : -1;
    if (status == 401) {
        // Credentials go over HTTPS when the scanner offers it; plain HTTP
        // only when it does not, certificate checking is not asked for and
        // the clear-text fallback is allowed.
        status = secureExchange(httpsUrl, &body);
        if (status == -2)
            return 1;
        if (status == -1 && !m_tlsVerify && m_httpFallback) {
            status = plainExchange(httpUrl, &body, 401);
            if (status == -2)
                return 1;
        }
    }
    if (body.empty()) {
        log_debug(CLOG_PREFIX "Post failed with status %ld", CLOG_ARGS, status);
        status = secureExchange(httpsUrl, &body);
        if (status == -2 || body.empty()) {
            log_debug(CLOG_PREFIX "PostSecure Failed with status %ld", CLOG_ARGS, status);
            return 1;
        }
    }
    log_debug(CLOG_PREFIX "Data : %s Of Size %d", CLOG_ARGS, body.c_str(),
              static_cast<int>(body.size()));
    std::vector<unsigned char> bytes(body.begin(), body.end());
    bytes.push_back(0);
    quorReply->setPayload(bytes.data(), static_cast<int>(body.size()));
    return 0;
}
