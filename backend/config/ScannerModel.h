// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// One scanner model: what its feature file says (generation, box kind,
// command set, the flags the code branches on, flatbed limits) and the fixed
// page tables and resolution lists that go with it. A session reads it once
// when it opens; the branches that depend on the model ask it instead of
// reading keys or comparing family IDs of their own.
#ifndef TESSEL_BACKEND_CONFIG_SCANNERMODEL_H
#define TESSEL_BACKEND_CONFIG_SCANNERMODEL_H

#include <sane/sane.h>

class ConfigReader;

enum class ScannerGeneration { CLASSIC, QUOR };

class ScannerModel {
public:
    // Family IDs from this one on belong to the Quor generation (the family
    // a network scanner announces, or the one in its feature file).
    static constexpr int QUOR_FIRST_FAMILY_ID = 164;
    // Number of entries of the network page-size list.
    static constexpr int NETWORK_PAGE_SIZES = 38;

    // Whether a family ID belongs to the Quor generation.
    static bool isQuorFamily(int familyId);

    // A classic model with every flag off: a session before it opens.
    ScannerModel();

    // Reads the model from a loaded feature file. quor is the generation:
    // the usb line's Quor flag, or for a network scanner its family ID
    // (isQuorFamily).
    static ScannerModel fromFeatureFile(ConfigReader &store, bool quor);

    // The generation may be learnt after the feature file (a network
    // scanner's family at sane_start).
    void setGeneration(ScannerGeneration generation) { m_generation = generation; }

    ScannerGeneration generation() const { return m_generation; }
    bool isQuor() const { return m_generation == ScannerGeneration::QUOR; }
    int familyId() const { return m_familyId; }
    // 1: the models with separate feeder and flatbed page lists and the
    // wider A4; any other value: one page list for both sources.
    int boxKind() const { return m_boxKind; }
    // 326, 401, 402, 500 or 600 (COMMANDVERSION).
    int commandSet() const { return m_commandSet; }
    bool npaFraming() const { return m_npa; }
    // A classic feeder job is read whole into the page cache.
    bool cachesFeederJobs() const { return m_cachesFeederJobs; }
    // Data left pending on the scanner is read away when a session opens.
    bool consumesPendingData() const { return m_consumesPendingData; }
    bool oldLaser() const { return m_oldLaser; }
    int compression() const { return m_compression; }
    int compressionLevel() const { return m_compressionLevel; }
    // Largest scan area of a source, in inches (0 when unknown).
    struct Area {
        double width;
        double height;
    };
    // The feature file's until the scanner reports its own at open
    // (readLimits), which replace them.
    Area flatbedLimit() const { return m_flatbed; }
    Area feederLimit() const { return m_feeder; }
    // Takes the flatbed and feeder limits now in the store: after the
    // properties reply (classic) or the capabilities (Quor) at open.
    void readLimits(ConfigReader &store);

    // How the session reaches the scanner: over USB the scan is set up,
    // started, aborted and the scanner locked by the command set's
    // commands; a network scan runs in the outside scan tool, and only a
    // Quor scanner answers status and property requests (web services).
    // USB until the session opens a network scanner.
    void setUsb(bool usb) { m_usb = usb; }
    bool usb() const { return m_usb; }
    bool drivenByCommands() const { return m_usb; }

    // The scanner takes a wake command before it works (402 and 500 sets).
    bool hasWakeCommand() const { return m_commandSet == 402 || m_commandSet == 500; }
    // Classic scanners are locked for a scan and unlocked after it, answer
    // the properties and custom-size commands and may send the settings
    // chosen at their panel; Quor scanners do none of it.
    bool locksScanner() const { return !isQuor(); }

    // A fixed page list: its names and whether its A4 is the wider one.
    struct PageNames {
        const char *const *names;
        int count;
        bool widerA4;
    };
    // The fixed page names of a classic USB model of this box kind for the
    // feeder or the flatbed (box kinds other than 1 have one list for both).
    static PageNames usbPageNames(int boxKind, bool feeder);
    PageNames usbPageNames(bool feeder) const { return usbPageNames(m_boxKind, feeder); }
    // The network page-size list, NULL-terminated (NETWORK_PAGE_SIZES names).
    static const SANE_String_Const *networkPageNames();
    // Width and height in millimetres of a fixed page size; false (and 0, 0)
    // for a name that is none. widerA4: the A4 of box kind 1 (210.3 mm).
    static bool pageSize(const char *name, bool widerA4, double *width, double *height);

    // Codes of the outside network scan tool for the store's ORIGINALSIZE
    // and DOCUMENTSOURCE indexes. Box kind 0 has a pair of tables of its
    // own; every other box kind takes the second pair. -1 for an index
    // outside the table.
    int networkSizeCode(int index) const;
    int networkSourceCode(int index) const;

    // Word lists (count first) of resolutions the model offers without
    // asking the scanner: the network list, or the old laser models' USB
    // list. NULL when the scanner's own list is used (Quor, and the other
    // USB models).
    const SANE_Word *fixedResolutions(bool usb) const;
    static const SANE_Word *networkResolutions();
    static const SANE_Word *oldLaserResolutions();

private:
    ScannerGeneration m_generation;
    int m_familyId;
    int m_boxKind;
    int m_commandSet;
    bool m_npa;
    bool m_cachesFeederJobs;
    bool m_consumesPendingData;
    bool m_oldLaser;
    int m_compression;
    int m_compressionLevel;
    Area m_flatbed;
    Area m_feeder;
    bool m_usb = true;
};

#endif
