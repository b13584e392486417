// A source of the tests' own: it has the size its "data" gives ("width", "height") and
// writes every call the scene makes into a shared event list, tagged with its "tag", so a
// test sees the order in which a scene drives its sources.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/strings.h"
#include "base/xconfig.h"
#include "core/core.h"

class ProbeEvents {
public:
    void Add(const std::string& event) {
        std::lock_guard lock(mutex);
        events.push_back(event);
    }
    std::vector<std::string> Take() {
        std::lock_guard lock(mutex);
        return std::exchange(events, {});
    }
    // Only the events of one kind ("Render", "BeginScene", ...), in order.
    std::vector<std::string> Take(const std::string& kind) {
        std::vector<std::string> out;
        for (const std::string& e : Take())
            if (e.find(" " + kind) != std::string::npos)
                out.push_back(e);
        return out;
    }

private:
    std::mutex mutex;
    std::vector<std::string> events;
};

inline ProbeEvents& Probes() {
    static ProbeEvents events;
    return events;
}

class ProbeSource : public ImageSource {
public:
    explicit ProbeSource(XElement* data) : data(data) { ReadSettings(); }
    ~ProbeSource() override { Probes().Add(tag + " Destroy"); }

    void Preprocess() override { Probes().Add(tag + " Preprocess"); }
    void Tick(float seconds) override {
        Probes().Add(tag + " Tick " + FormattedString("%.3f", seconds));
    }
    void Render(const Vect2& pos, const Vect2& size) override {
        Probes().Add(tag + FormattedString(" Render %g,%g %gx%g", pos.x, pos.y, size.x, size.y));
    }
    Vect2 GetSize() const override { return size; }
    void UpdateSettings() override {
        ReadSettings();
        Probes().Add(tag + " UpdateSettings");
    }
    void BeginScene() override { Probes().Add(tag + " BeginScene"); }
    void EndScene() override { Probes().Add(tag + " EndScene"); }

    static std::unique_ptr<ImageSource> Create(XElement* data) {
        return std::make_unique<ProbeSource>(data);
    }
    static ImageSourceClassInfo ClassInfo() {
        return {"ProbeSource", "Probe", &ProbeSource::Create, nullptr};
    }

private:
    void ReadSettings() {
        tag = data ? data->GetString("tag", "?") : "?";
        size = data ? Vect2(data->GetFloat("width"), data->GetFloat("height")) : Vect2();
    }

    XElement* data;
    std::string tag;
    Vect2 size;
};

// One item element of a scene file: "name : { class : ProbeSource data : {...} x ... }".
inline std::string ProbeItem(const std::string& name, int width, int height,
                             const std::string& geometry = "") {
    return FormattedString("\"%s\" : { class : ProbeSource data : { tag : \"%s\" width : %d "
                           "height : %d } %s }\n",
                           name.c_str(), name.c_str(), width, height, geometry.c_str());
}
