// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// Transport of a network scanner.
//
// Discovery: one DNS query for _host-config._udp.local sent to UDP port 5353;
// scanners answer with a TXT record of "KEY value" strings.  A device name is
// "libnet:" followed by the scanner's MAC text; the address book remembers
// the address each name was last seen at.
//
// Scanning: the outside scan tool named by the option "BINARY" is started
// with an argument vector (no shell) and writes the pages as files into a
// private directory below "TEMPDIRECTORY"; each page is decoded (zlib PXM or
// Dozezo), turned and enlarged as its description asks, and handed out by
// readBand.  Scanners of the Quor generation also answer status and
// property requests over HTTP/HTTPS.
//
// The class is defined in one file per concern: NetComm.cpp (construction,
// setters, the selected device), NetMdnsMessage.cpp, NetDiscovery.cpp,
// NetScanJob.cpp, NetPageReader.cpp (also the page in hand),
// NetPostProcess.cpp and NetHttp.cpp.
#ifndef TESSEL_BACKEND_TRANSPORT_NETCOMM_H
#define TESSEL_BACKEND_TRANSPORT_NETCOMM_H

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "backend/ScanSettings.h"
#include "backend/config/CLogger.h"
#include "backend/transport/ICommunication.h"
#include "backend/transport/NValueObjects.h"
#include "backend/transport/NetPageResult.h"

class SaneConfReader;
struct sockaddr_in;

class NetComm : public virtual ICommunication, private CLogger {
public:
    // conf: the backend configuration (may be NULL); only its web-service
    // settings are read, and copied: "NET_TLS_VERIFY" ("1" turns
    // certificate checking on), "NET_TLS_CAFILE" (CA bundle used then) and
    // "NET_HTTP_FALLBACK" ("0": nothing is ever sent over plain HTTP).
    explicit NetComm(const SaneConfReader *conf = nullptr);
    virtual ~NetComm();
    NetComm(const NetComm &) = delete;
    NetComm &operator=(const NetComm &) = delete;

    // ICommunication.
    // The next chunk of the decoded page: 0 with *length bytes, 1 when the
    // page is all handed out, TR_MISSING_ARGUMENT without a target.
    int readBand(int *length, DataBuffer *out, ImageData *attrs) override;
    // TR_SUCCESS (also when discovery did not find the device), or
    // TR_MISSING_ARGUMENT without a name.
    int setDevice(char *deviceName) override;  // takes the new[] name
    // 0 (also when nobody answered), 1 when the socket could not be set up,
    // 99 when the query could not be sent (the list is made all the same),
    // TR_MISSING_ARGUMENT without names or count or when the list could not
    // be allocated.
    // Used by Device's lister; not part of a session's transport.
    int getScanners(char ***names, int *count, void *conf);
    // The scanner was resolved when the device was set: TR_SUCCESS.
    int openDevice() override;
    // Keeps the settings (their address, when given, becomes the
    // scanner's), then starts a job (first page) or decodes its next page:
    // TR_SUCCESS, TR_NO_DOCS after the last page of a feeder job,
    // TR_OPEN_FAILED or TR_READ_ERROR (see decodePageFile).
    int start(const ScanSettings &settings) override;
    // 0, or 1 when the job's directory could not be removed.
    int closeDevice() override;
    // Quor: status and properties from the web services (doWriteCmdQuor);
    // any other command, and every command to a classic scanner (the scan
    // tool does its whole job), TR_NOT_SUPPORTED without traffic.
    int writeCommand(int commandId, CResponseBase *response) override;
    // TR_SUCCESS, or TR_MISSING_ARGUMENT for NULL (which clears it).
    int setCommand(ICommand *command) override;
    ICommand *getCommand() override;
    // The scanner's address ("" when unknown): found at setDevice, or
    // given (the address option, passed with the scan's settings).
    const char *getIPAddress();
    void setIPAddress(const char *address);
    // The family the selected scanner announced; -1 when unknown.
    int familyId() const { return m_familyId; }
    // Keeps the generation (Quor scanners scan with a profile and answer
    // web-service requests); a store given replaces the command set's.
    void setModel(const ScannerModel &model, ConfigReader *store) override;
    // The family ID of the scanner answering at ip (devName then holds its
    // device name), that of the selected device for devName "current", -1
    // when none answered (or the socket failed).
    int queryFamilyIdAndName(std::string ip, std::string manufacturer, std::string &devName,
                             int oemByte);

    // ---- discovery ----------------------------------------------------
    // Allocates (new[]) and fills the 41-byte query; returns its length.
    int createMdnsPacket(unsigned char **buffer);
    // 1 when the reply parsed (whether or not it carried a TXT record).
    int parsePacket(const unsigned char *data, int length, NValueObjects *record);
    // One TXT string ("KEY value"); unknown keys are ignored.
    void parseText(const char *text, int length, NValueObjects *record);
    // 1 when the scanner is accepted for manufacturer (by model name, OEM
    // byte or a comma-separated name list), else 0.
    int checkValidityOfScannerUsingMfgname(const NValueObjects *record,
                                           const std::string &manufacturer, int oemByte);
    // Device answering the query whose MAC occurs in name; caller owns it.
    // One deadline (the discovery window) for the whole lookup.
    NValueObjects *getScanner(const char *name);
    // A dotted-quad IPv4 literal and nothing else (no port, path, name,
    // leading zeros, unspecified, broadcast or multicast address).
    static bool isPlainIPv4(const std::string &text);
    // A reply's address is the address it came from: 0 (drop the record)
    // when the announced "IPADDRESS" is not a plain IPv4 literal or the
    // sender is unusable; otherwise 1 with the sender's address set (an
    // announced address that differs is logged and ignored).
    int adoptSender(NValueObjects *record, const sockaddr_in &from);
    // Manufacturer derived from an adapter (model) name.
    static std::string manufacturerFromAdapterName(const std::string &adapterName);

    // The address book: the address each network device name was last seen
    // at (by discovery, or asked of an address). The sessions of a process
    // share it behind a lock; ForgetAddresses() empties it (sane_exit).
    static void RememberAddress(const std::string &name, const std::string &address);
    static std::string AddressOf(const std::string &name);  // "" when unknown
    static void ForgetAddresses();
    // curl's process state: every transport holds a use, and the backend
    // one from sane_init to sane_exit, so that curl is set up once then and
    // not again at every open.
    static void AcquireCurl();
    static void ReleaseCurl();

    // Where discovery sends its query and which local port it binds (the
    // defaults are 255.255.255.255, 5353 and 5353), and how long the
    // broadcast discovery listens at most and how long it waits for further
    // answers after the last one.  Meant for tests and for special setups.
    void setDiscoveryTarget(const char *address, unsigned short port, unsigned short localPort);
    void setDiscoveryWindowMs(long ms) { m_discoveryWindowMs = ms; }
    void setDiscoveryQuietMs(long ms) { m_discoveryQuietMs = ms; }
    // Ports of the scanner's web services (0: the scheme's own port).
    // Meant for tests.
    void setServicePorts(unsigned short http, unsigned short https)
    {
        m_httpPort = http;
        m_httpsPort = https;
    }

    // ---- scanning -----------------------------------------------------
    // Start a job of the classic or Quor kind and decode its first page:
    // TR_SUCCESS, TR_OPEN_FAILED or TR_READ_ERROR.
    int scan();
    int scanQuor();
    // Decodes the page open in m_pageFile into the image, turns and
    // enlarges it; the page file is removed.  0, or 1 for a page the scan
    // cannot have made.
    int postProcess();
    // Decodes the Dozezo bands of the page file: 0, or 1 when they do not
    // fit the page or the file, or do not decode.
    int dozezo_decompress(int *bytesPerLine);
    // Reads the PXM header of the page file (see readPxmHeader): 0 or 1.
    int dumpHeaders();
    // Removes the job's directory: 0, or 1 when it could not be removed.
    int removeDir();
    // The file at path holding data, open at its start; NULL on failure.
    FILE *writeDataToFile(const unsigned char *data, size_t length, const char *path);
    // Quor scanners: asks the web service for the status or the properties.
    // 0 with the answer in reply, 1 when no answer came, TR_NOT_SUPPORTED
    // for a command the web services do not answer (all but status and
    // properties).
    int doWriteCmdQuor(int id, CResponseBase *reply);
    // GET url; the body goes to *body.  The HTTP status, 0 (post) or -1
    // (postSecure) when the transfer failed.
    long post(const std::string &url, int deleteFlag, std::string *body);
    long postSecure(const std::string &url, int deleteFlag, int verify, std::string *body);
    static size_t writer(char *data, size_t size, size_t nmemb, void *userData);

    // The argument vector of the scan tool (program words of the model's
    // "BINARY" first, then the scan's settings).  Empty when the program is
    // missing or the text exceeds the tool's limits.
    static std::vector<std::string> buildScanArguments(ConfigReader *model,
                                                       const ScanSettings &settings,
                                                       const std::string &pagePath,
                                                       const std::string &ip, bool quor,
                                                       const std::string &jsonProfile);
    // Program words of a "BINARY" value: split at blanks, no other
    // interpretation.
    static std::vector<std::string> splitProgram(const std::string &binary);
    // Reads the PXM header (parsePxmHeader) from the start of file and
    // leaves the file at the first pixel: width, height, file resolution.
    // 0 on success, 1 when the header is malformed, not of colorDepth's
    // kind or larger than a page can be.
    static int readPxmHeader(FILE *file, int colorDepth, int *width, int *height, int *dpi);
    // Whether a page of width x height pixels fits the largest sheet a
    // scanner takes at dpi (with a small slack); either side may be the long one.
    static bool pageFits(long long width, long long height, int dpi);
    // Reads a page description (".conf"): rotation and family ID stay as
    // given when their lines are absent. 0 when read, 1 when not opened.
    static int readPageConf(const char *path, int *rotation, int *familyId);
    // Asks the tool for web-service credentials ("--Authorization" or
    // "--AuthorizationSecure"); 0 and user/password on success, 1 when the
    // tool did not run or said nothing, 2 when its answer holds no ':'.
    int fetchCredentials(const char *flag);
    // Whether a page is Dozezo-coded (else zlib PXM): family 14 or 15 at
    // 1200 dpi or more, not a bitmap.
    static bool isDozezoPage(int familyId, int colorDepth, int dpi);
    // Whether a page description's rotation asks for a turn (1..359).
    static bool isTurn(int rotation);

    // Decodes one page file as a job does: its description beside it
    // (".conf"), decompression, turn and enlargement, into the image that
    // readBand hands out; the page file is consumed.  0, TR_OPEN_FAILED
    // (no page file) or TR_READ_ERROR (a page the scan cannot have made).
    // Meant for tests and fuzzing (a job decodes its pages itself).
    int decodePageFile(const std::string &path);

    // The scan tool's run ends early once *flag is non-zero (the session's
    // cancel request, raised from any thread or a signal handler; NULL:
    // not watched): the tool is stopped and the job's directory removed.
    // The flag outlives the transport.
    void watchCancel(const std::atomic<int> *flag) override { m_cancelWatch = flag; }
    // The decoded page is dropped; wholeJob: the job's page files too, and
    // the next start begins a new job.
    void cancel(bool wholeJob) override;

    // Current state, for the session and tests.
    int getPageCounter() const { return m_pageCounter; }
    const std::string &getWorkDirectory() const { return m_workDir; }
    unsigned long long getImageSize() const { return m_imageSize; }
    int getFamilyId() const { return m_familyId; }
    // What the page read last turned out to be.
    std::optional<NetPageResult> lastPage() const override { return m_page; }
    // No page is held back at a page's end: a network job's later pages
    // are fetched by the next start itself, which talks to the scanner.
    bool jobPageFollows() const override { return false; }

    // At most this many credential exchanges per request.
    static const int kMaxCredentialAttempts = 3;
    // Network scanners a listing holds at most (one per identity).
    static constexpr int kMaxListedScanners = 64;

private:
    // Job control (NetScanJob.cpp).  startJob and nextPage: TR_SUCCESS,
    // TR_OPEN_FAILED or TR_READ_ERROR; decodePage likewise.
    int startJob(bool quor);
    int nextPage();
    bool isMultiPage();
    int decodePage(const char *path);
    void endJob();
    std::string pagePath(int counter) const;
    // The settings of the scan the job runs: those of the last start (none
    // before the first).
    const ScanSettings &jobSettings() const;
    // The JSON profile a Quor job gives the tool, as one line.
    std::string quorProfile();
    // 0, or 1 when the job's directory could not be made.
    int ensureWorkDirectory();

    // The page in hand (NetPageReader.cpp).  The image readBand hands out
    // is a malloc'ed buffer, freed by releaseImage.
    void releaseImage();
    void adoptImage(unsigned char *image, unsigned long long size);
    void closePageFile();
    // The description (".conf") beside a page file.
    static std::string confPathFor(const std::string &pagePath);

    // Steps of postProcess (NetPostProcess.cpp, NetPageReader.cpp); those
    // returning int give 0, or 1 when the page cannot be used.
    void readPageDescription(int *rotation, int *familyId);
    int decodePageData(int familyId, int depth, int dpi);
    int readPxmPage(int depth, int dpi);
    int inflatePxmPixels(unsigned long long expected, int width, int height);
    int turnPage(int rotation, int depth);
    // Enlarges the page from the file's resolution to dpi; its new size
    // goes to *width and *height.
    int enlargePage(int depth, int dpi, int *width, int *height);
    void updateImageDimension(int height, int width);

    // Discovery (NetDiscovery.cpp): 0 when the query went out, else -1.
    int sendQuery(int sock, const char *address, unsigned short port);
    // Web services (NetHttp.cpp).  httpGet: the HTTP status; 0 (plain) or
    // -1 (secure) when the transfer failed or was refused.
    long httpGet(const std::string &url, int deleteFlag, bool secure, int verify,
                 bool withCredentials, std::string *body);
    // Whether url is a web service of the selected scanner that a request
    // may go to: its own address, HTTPS, or plain HTTP when the request is
    // not a secure one and plain HTTP is allowed.  *tls: whether it is HTTPS.
    bool isOwnService(const std::string &url, bool secure, bool *tls) const;
    // Milliseconds one request may take: 10 s, less when the
    // command's deadline comes sooner; 0 when that deadline has passed.
    long requestTimeLeft() const;
    // URL of a web service of the selected scanner, built from its checked
    // address only; empty when the address is not a plain IPv4 literal.
    std::string serviceUrl(bool secure, const char *path) const;
    // Credential rounds: the final HTTP status (as post / postSecure), or
    // -2 when no credentials could be had.
    long plainExchange(const std::string &url, std::string *body, long status);
    long secureExchange(const std::string &url, std::string *body);
    // Up to kMaxCredentialAttempts rounds of asking the tool for
    // credentials and repeating the request while the answer (status) is
    // 401.
    long credentialRounds(const std::string &url, std::string *body, long status, bool secure);

    char *m_deviceName;
    char m_ipAddress[32];
    int m_familyId;
    std::vector<NValueObjects> m_scanners;
    unsigned m_quor;

    int m_pageCounter;
    int m_toolStarted;
    // The last page of a feeder job went out: the job took every sheet, so
    // the next start answers that the feeder is empty (and ends the batch).
    bool m_feederEmptied = false;
    int m_interpolate;
    int m_imageHeight;
    int m_imageWidth;
    int m_fileDpi;
    std::optional<NetPageResult> m_page;  // the page read last
    FILE *m_pageFile;
    std::string m_currentPage;
    std::string m_nextPage;
    ConfigReader *m_options;
    ScanSettings m_settings;
    ICommand *m_command;
    unsigned long long m_imageSize;
    unsigned char *m_readPos;
    unsigned char *m_image;
    std::string m_user;
    std::string m_password;
    bool m_plainCredentials;  // credentials given for plain HTTP

    std::string m_workDir;  // private directory of the job in progress
    const std::atomic<int> *m_cancelWatch = nullptr;
    bool m_tlsVerify;
    std::string m_caFile;

    std::string m_discoveryAddress;
    unsigned short m_discoveryPort;
    unsigned short m_localPort;
    long m_discoveryWindowMs;
    long m_discoveryQuietMs;
    bool m_httpFallback;  // plain HTTP allowed
    unsigned short m_httpPort;
    unsigned short m_httpsPort;
    long long m_commandDeadline;  // monotonic ms; bounds one web-service command
};

#endif
