// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// Per-session key/value option store of the scanner backend.
//
// One store per scan session holds the model's feature-file settings, the
// capabilities the scanner reports, the user's option choices and the values
// the transports and the image pipeline leave behind during a scan.  A few
// keys (the geometry of a USB scan) are never stored but computed on demand;
// a network page's size is the transport's result, not a key.
// The store also owns the fixed-capacity value lists handed to the SANE layer
// as option constraints for scanners of the Quor generation.
#ifndef TESSEL_BACKEND_CONFIG_CONFIGREADER_H
#define TESSEL_BACKEND_CONFIG_CONFIGREADER_H

#include <array>
#include <cstddef>
#include <map>
#include <string>

#include "backend/config/CLogger.h"

#ifndef MM_PER_INCH
#define MM_PER_INCH 25.4
#endif

class ScannerModel;

class ConfigReader : protected CLogger {
public:
    // Capacities of the constraint lists, terminating entry included.
    static constexpr std::size_t kContentTypeCap = 50;
    static constexpr std::size_t kResolutionCap = 50;  // word list: count + values
    static constexpr std::size_t kScanSourceCap = 100;
    static constexpr std::size_t kDocumentSourceCap = 50;
    static constexpr std::size_t kAdfPageCap = 50;
    static constexpr std::size_t kFbPageCap = 50;
    static constexpr std::size_t kAdfOrgPageCap = 50;
    static constexpr std::size_t kFbOrgPageCap = 100;
    static constexpr std::size_t kMirrorImageCap = 50;
    static constexpr std::size_t kColorDropoutCap = 50;

    ConfigReader();
    virtual ~ConfigReader();
    ConfigReader(const ConfigReader &) = delete;
    ConfigReader &operator=(const ConfigReader &) = delete;

    // Loads a model feature file; 1 on success, 0 otherwise.
    virtual int LoadConfig(const char *path) = 0;

    // Lookups: absent keys give 0, 0.0 or NULL.  GetIntOption returns a
    // non-zero computed value in preference to a stored one.
    int GetIntOption(const std::string &key);
    double GetDoubleOption(const std::string &key) const;
    // Valid until the key is set again or the store is destroyed.
    const char *GetStringOption(const std::string &key) const;

    // 1 when the key was new, 2 when an existing value was replaced.
    int SetIntOption(const std::string &key, int value);
    int SetDoubleOption(const std::string &key, double value);
    int SetStringOption(const std::string &key, const std::string &value);
    int SetStringOption(const std::string &key, const char *value);  // NULL stores ""

    int SetIntListOption(const std::string &key, const std::map<std::string, int> &list);
    int SetDoubleListOption(const std::string &key, const std::map<std::string, double> &list);
    int SetStringListOption(const std::string &key, const std::map<std::string, std::string> &list);
    // 1 and the list copied into `out` when present, 0 (out untouched) otherwise.
    int GetIntListOption(const std::string &key, std::map<std::string, int> &out) const;
    int GetDoubleListOption(const std::string &key, std::map<std::string, double> &out) const;
    int GetStringListOption(const std::string &key, std::map<std::string, std::string> &out) const;

    // Fills a constraint list.  For the string lists `values` holds `count`
    // malloc'ed device words; each is translated to its SANE text, a copy is
    // kept and the input string is freed (also for entries that do not fit:
    // those are dropped and logged).  For "SCANRESOLUTION" values[0] points
    // to `count` ints forming (horizontal, vertical) pairs; for "BRIGHTNESS",
    // "CONTRAST", "COLORDROPOUTTHRESHOLD" and "BKGREMOVAL" values[0] points
    // to three ints (min, max, quant).  1 when the name is known, else 0.
    int SetListOptions(const char *name, void **values, int count);

    // Constraint pointer: for the string lists a NULL-terminated array of
    // strings (const char **); for "SCANRESOLUTION" and the four range names
    // the address of a slot holding the word list / range address (the
    // caller dereferences once: *(int **)p).  Unknown names give the content
    // type list.
    void *GetListOptions(const char *name);

    // Gives the store the session's model record, which the computed keys
    // ask for the box kind (and the network scan job for its codes). The
    // store borrows it: the session owns both and outlives the store. Until
    // a record is given (a store of a test or a tool) they ask a classic
    // model with every flag off (box kind 0).
    void setModel(const ScannerModel *model) { m_model = model; }
    // The record given, or that empty one.
    const ScannerModel &model() const;

    // Geometry keys of a USB session ("CONNECTION" 1); 0 for any other key
    // and on the network.
    int GetComputedOption(const std::string &key);
    void SetUpOperands();
    void DisplayConfig();
    void DisplayComputedValues();

private:
    // A constraint list of up to N - 1 texts: the NULL-terminated pointer
    // array handed out by GetListOptions, and the texts it points into.
    template <std::size_t N>
    struct StrList {
        std::array<const char *, N> entries{};
        std::array<std::string, N> texts;
        const char **data() { return entries.data(); }
    };

    template <std::size_t N>
    void fillStringList(StrList<N> &list, const char *listName, const char *vocabKey, void **values,
                        int count, const char *leading);
    template <std::size_t N>
    static void clearStringList(StrList<N> &list);
    // Calls f(list, vocabKey, leading) for the string list of that name:
    // the list, the vocabulary its device words are translated with, and
    // the entry put before them (or NULL). False for other names.
    template <typename F>
    bool withStringList(const std::string &n, F &&f);
    // The range of that name, or NULL.
    std::array<int, 3> *rangeNamed(const std::string &n);

    std::map<std::string, int> m_intOptions;
    std::map<std::string, double> m_doubleOptions;
    std::map<std::string, std::string> m_stringOptions;
    std::map<std::string, std::map<std::string, int>> m_intListOptions;
    std::map<std::string, std::map<std::string, double>> m_doubleListOptions;
    std::map<std::string, std::map<std::string, std::string>> m_stringListOptions;

    const ScannerModel *m_model = nullptr;

    double m_currentDpi = 0.0;
    double m_colorDepth = 0.0;
    double m_currentTlx = 0.0;
    double m_currentTly = 0.0;
    double m_currentBrx = 0.0;
    double m_currentBry = 0.0;

    int *m_listResult = nullptr;

    StrList<kContentTypeCap> m_contentTypeList{};
    std::array<int, kResolutionCap> m_resolutionList{};
    StrList<kScanSourceCap> m_scanSourceList{};
    StrList<kDocumentSourceCap> m_documentSourceList{};
    StrList<kAdfPageCap> m_adfPageList{};
    StrList<kFbPageCap> m_fbPageList{};
    StrList<kAdfOrgPageCap> m_adfOrgPageList{};
    StrList<kFbOrgPageCap> m_fbOrgPageList{};
    StrList<kMirrorImageCap> m_mirrorImageList{};
    std::array<int, 3> m_brightnessRange{};
    std::array<int, 3> m_contrastRange{};
    StrList<kColorDropoutCap> m_colorDropoutList{};
    std::array<int, 3> m_colorDropoutThresholdRange{};
    std::array<int, 3> m_bkgRemovalRange{};
};

#endif
