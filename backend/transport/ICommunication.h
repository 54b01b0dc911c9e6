// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#ifndef TESSEL_BACKEND_TRANSPORT_ICOMMUNICATION_H
#define TESSEL_BACKEND_TRANSPORT_ICOMMUNICATION_H

#include <string>

class DataBuffer;
class ImageData;
class ICommand;
class CResponseBase;
class ConfigReader;

// Result codes shared by every transport. Negative values are passed through
// unchanged from the USB library adapter.
enum TransportResult {
    TR_SUCCESS = 0,
    TR_NO_MORE_DATA = 1,      // no more data / the job did not complete
    TR_MISSING_ARGUMENT = 2,  // missing argument or object
    TR_DEVICE_NOT_OPEN = 4,
    TR_INVALID_COMMAND = 5,  // the command object could not build the command
    TR_NO_ENDPOINT = 6,
    TR_DEVICE_NOT_PRESENT = 7,
    TR_OPEN_FAILED = 8,
    TR_CONFIG_PERMISSION = 9,
    TR_CLAIM_FAILED = 10,
    TR_NO_MEMORY = 11,  // an allocation failed
    TR_CLOSE_FAILED = 12,
    TR_RELEASE_FAILED = 13,
    TR_WRITE_ERROR = 14,
    TR_READ_ERROR = 15,
    TR_CACHED_PAGES = 19,  // deliver cached pages, do not talk to the device
    TR_WOULD_BLOCK = 21,   // no image bytes are ready yet: a non-blocking read, or a blocking
                           // read that has waited its patience (call again)
    TR_NO_DOCS = 22        // a feeder job delivered its last page: the feeder is empty
};

// Default time-out of the two-argument Read, in milliseconds.
static const long TR_DEFAULT_READ_TIMEOUT_MS = 75000;

// Transport interface of one scan session. The order of the virtual
// operations is fixed and is the same in every implementation.
class ICommunication {
public:
    virtual ~ICommunication() {}                                                // slots 0, 1
    virtual int Write(unsigned char *data, int length) = 0;                     // 2
    virtual int Read(unsigned char *buffer, int *length) = 0;                   // 3 (75000 ms)
    virtual int Read(unsigned char *buffer, int *length, long timeoutMs) = 0;   // 4
    virtual int ReadImage(int *length, DataBuffer *out, ImageData *attrs) = 0;  // 5: 0 data, 1 done
    virtual int setDevice(char *deviceName) = 0;                                // 6
    virtual int getVid() = 0;                                                   // 7
    virtual int getPid() = 0;                                                   // 8
    virtual int getScanners(char ***names, int *count, void *conf) = 0;         // 9
    virtual int openDevice() = 0;                                               // 10
    virtual int closeDevice() = 0;                                              // 11
    virtual int getProductName(char *buffer, int size) = 0;                     // 12
    virtual int getVendorName(char *buffer, int size) = 0;                      // 13
    virtual int writeCommand(int commandId, CResponseBase *response) = 0;       // 14
    virtual int setCommand(ICommand *command) = 0;                              // 15
    virtual ICommand *getCommand() = 0;                                         // 16
    virtual int isLocal() = 0;                               // 17: 1 USB, 0 network
    virtual void clear() = 0;                                // 18
    virtual const char *getIPAddress() = 0;                  // 19
    virtual void setIPAddress(const char *address) = 0;      // 20
    virtual int readAndDecompressData() = 0;                 // 21
    virtual int consumeScannerData() = 0;                    // 22
    virtual void setConfigReader(ConfigReader *reader) = 0;  // 23
    virtual void SetQuor(int quor) = 0;                      // 24
    virtual int queryFamilyIdAndName(std::string ip, std::string port, std::string &devName,
                                     int fid) = 0;  // 25
};

#endif
