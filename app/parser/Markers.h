#pragma once

#include "app/document/DocumentModel.h"

#include <functional>
#include <memory>

namespace zkc {
class Deferred;
}

namespace qd {

class Image;
class ParserScope;
class ParserStructureScope;

enum EQDItemMarkerKind : long long {
    EQDItemMarkerKindFigure = 0,
    EQDItemMarkerKindLabel = 1,
    EQDItemMarkerKindTable = 2,
    EQDItemMarkerKindBibliography = 3,
    EQDItemMarkerKindAbstract = 4,
    EQDItemMarkerKindBeginDocument = 5,
    EQDItemMarkerKindEndDocument = 6,
    EQDItemMarkerKindCitation = 7,
};

// A parse finding that the outline and the sidebar lists show and jump to.
class Marker : public DocumentModelLocation {
public:
    ~Marker() override;

    virtual bool isStructureMarker() const { return false; }
    virtual bool isEqualToMarker(const Marker &other) const;
    virtual bool containsCursor() const { return false; }
    virtual zkc::String title() const = 0;
    virtual zkc::String subtitle() const { return zkc::String(); }
    virtual zkc::String detailText() const { return zkc::String(); }
    virtual std::shared_ptr<Image> icon() const { return nullptr; }
    virtual bool isListMarker() const { return false; }
    virtual zkc::String accessibilityText() const { return title(); }

    // Watches the editors' selection while a handler is set; the handler is
    // always called from a main-queue task of its own.
    void setCursorChangeHandler(std::function<void(bool)> handler);
    void updateChangeHandler();
    bool cursorInside() const { return _cursorInside; }

private:
    std::function<void(bool)> _cursorChangeHandler;
    bool _cursorInside = false;
    std::shared_ptr<zkc::Deferred> _selectionObservation;
};

class ItemMarker : public Marker {
public:
    void init(const std::shared_ptr<DocumentModel> &model, long long kind, zkc::Range range, const zkc::String &text,
              const zkc::String &label);
    // The same, for a model known only by its key.
    void initWithModelPath(uint64_t modelPath, long long kind, zkc::Range range, const zkc::String &text,
                           const zkc::String &label);

    bool isStructureMarker() const override { return true; }
    bool isEqualToMarker(const Marker &other) const override;
    zkc::String title() const override;
    zkc::String detailText() const override;
    std::shared_ptr<Image> icon() const override;
    bool isListMarker() const override;

    long long kind() const { return _kind; }
    zkc::String text() const { return _text; }
    // \ref{label}, empty without a label.
    zkc::String referenceCommand() const;

private:
    long long _kind = 0;
    zkc::String _text;
    zkc::String _label;
};

class DocumentMarker : public Marker {
public:
    static std::shared_ptr<DocumentMarker> make(const std::shared_ptr<DocumentModel> &model, bool flag);
    virtual void setDocument(const std::shared_ptr<DocumentModel> &model, bool flag);

    bool isStructureMarker() const override { return true; }
    bool isEqualToMarker(const Marker &other) const override;
    zkc::String title() const override;
    std::shared_ptr<Image> icon() const override;
    bool flag() const { return _flag; }

private:
    bool _flag = false;
};

class ScopeMarker : public Marker {
public:
    virtual void setScope(const std::shared_ptr<ParserScope> &scope);
};

class TODOMarker : public ScopeMarker {
public:
    void initWithScope(const std::shared_ptr<ParserScope> &scope, const zkc::String &text);

    bool isStructureMarker() const override { return true; }
    bool isEqualToMarker(const Marker &other) const override;
    zkc::String title() const override { return _title; }
    zkc::String detailText() const override { return _detail; }
    std::shared_ptr<Image> icon() const override;

private:
    zkc::String _detail;
    zkc::String _title;
};

class ScopeStructureMarker : public ScopeMarker {
public:
    void initWithScope(const std::shared_ptr<ParserStructureScope> &scope);

    bool isStructureMarker() const override { return true; }
    bool isEqualToMarker(const Marker &other) const override;
    bool containsCursor() const override;
    zkc::String title() const override { return _title; }
    zkc::String detailText() const override;
    std::shared_ptr<Image> icon() const override;
    zkc::String accessibilityText() const override;

    long long level() const { return _level; }
    std::shared_ptr<ParserStructureScope> scope() const { return _scope; }
    zkc::String sourceCommandText() const;

private:
    std::shared_ptr<ParserStructureScope> _scope;
    long long _level = 0;
    zkc::String _title;
};

} // namespace qd
