#pragma once

#include "core/base/Error.h"
#include "core/base/Reader.h"
#include "core/json/JSONFile.h"
#include "core/json/JSONObject.h"
#include "core/observe/Observable.h"
#include "core/text/String.h"

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace qd {

// One downloadable bundle of TeX inputs.
class BundleListBundle {
public:
    zkc::String title;
    zkc::String summary;
    zkc::String identifier;
    // The upper-case SHA-1 of the bundle's index file.
    zkc::String hash;
    bool isOptional = true;
    int64_t byteSize = 0;
    std::vector<zkc::String> neededBundleIdentifiers;
};

// The catalogue of bundles: a text of a 40-character list hash, then seven
// lines per bundle (identifier, title, description, hash, optional flag,
// size in bytes, identifiers of the bundles it needs).
class BundleList {
public:
    // Reads the text form into this (empty) list; true when all of it was
    // read. A failure keeps the bundles read before the bad record, unsorted.
    bool parse(zkc::Reader &reader);
    // The list that ships with the application (the resource
    // "BundleList.txt"), read once per process; empty when the resource is
    // missing or does not parse whole.
    static const BundleList &shared();
    const std::vector<std::shared_ptr<BundleListBundle>> &bundles() const { return _bundles; }
    const zkc::String &hash() const { return _hash; }
    std::shared_ptr<BundleListBundle> bundleWithIdentifier(const zkc::String &identifier) const;

private:
    zkc::String _hash;
    std::vector<std::shared_ptr<BundleListBundle>> _bundles;
};

// The user's choice of optional bundles (JSON: {"chosen_bundle_ids": [...]}).
// A bundle counts as chosen when it is required, in the chosen set, or
// needed by a chosen bundle, directly or through others.
class BundleListChoices : public zkc::JSONSerialisable, public zkc::BaseObservable<> {
public:
    explicit BundleListChoices(const BundleList &list) : _list(list) {}

    // The one set of choices the application uses: made once for the shared
    // list from the settings' "bundle_choices" (a form that does not read
    // leaves nothing chosen), and written back there at every change.
    static std::shared_ptr<BundleListChoices> current();

    const BundleList &bundleList() const { return _list; }
    void chooseBundle(const std::shared_ptr<BundleListBundle> &bundle);
    void unchooseBundle(const std::shared_ptr<BundleListBundle> &bundle);
    bool isBundleChosen(const std::shared_ptr<BundleListBundle> &bundle) const;
    const std::set<zkc::String> &chosenIdentifiers() const { return _chosen; }

    std::shared_ptr<zkc::JSONObject> serialise() override;
    std::shared_ptr<zkc::BaseError<>> initWithJSONRepresentation(std::shared_ptr<zkc::JSONObject> json) override;

private:
    bool _isChosen(const BundleListBundle &bundle, std::set<const BundleListBundle *> &visiting) const;
    void _reportChange();

    std::set<zkc::String> _chosen;
    BundleList _list;
};

} // namespace qd
