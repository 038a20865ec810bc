#include "render.h"

#include "output.h"
#include "picture.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string_view>
#include <variant>

namespace kavor::output {

int Px(double value)
{
    // Damaged records may hold any double; keep the cast defined.
    if (!std::isfinite(value))
        return 0;
    value = std::clamp(value, -1e9, 1e9);
    return static_cast<int>(std::nearbyint(value)); // the default rounding mode: halves to even
}

std::string ReplacePlaceholders(std::string_view text, int pageCount, int pageNumber,
                                std::string_view copyName)
{
    std::string out;
    out.reserve(text.size());
    std::size_t end = text.size();
    std::size_t i = 0;
    while (i < end) {
        if (text[i] == '\\' && i + 3 <= end) {
            const std::string_view token = text.substr(i, 3);
            std::string value;
            bool hit = true;
            if (token == "\\PC")
                value = std::to_string(pageCount);
            else if (token == "\\PN")
                value = std::to_string(pageNumber);
            else if (token == "\\CN")
                value = copyName;
            else
                hit = false;
            if (hit) {
                out += value;
                i += 3;
                end = std::min(end, i + 1000);
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

namespace {

// Decoded pictures, kept while they are drawn again and again (every preview page turn, every
// zoom, every copy, every box the picture stands in): a document's picture is decoded once for
// the largest size asked of it so far, and a smaller box is drawn from that decode (the canvas
// scales it down), so a page costs one decode per picture however many boxes of however many
// sizes show it. A picture that gives none is kept as such: its failure does not depend on the
// box. Keyed by the picture's bytes; bounded in memory, oldest out first.
//
// A decode asks `stop` now and then; one it stopped is not kept, the picture is not drawn, and
// the next draw decodes it again.
class PictureCache
{
public:
    std::shared_ptr<const Picture> Get(const std::vector<std::uint8_t>& bytes, int boxWidth,
                                       int boxHeight, const DecodePoll& stop = {})
    {
        const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        const std::size_t hash = std::hash<std::string_view> {}(view);
        const PictureFit fit = FitForBox(boxWidth, boxHeight);
        // What this box takes of the picture; a picture whose header says no size is decoded
        // for the box itself (and fails, most likely).
        const PictureSize need =
            FittedSize(ClaimedPictureSize(bytes).value_or(PictureSize{boxWidth, boxHeight}), fit);
        {
            const std::lock_guard lock(m_mutex);
            for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
                if (it->hash != hash || *it->bytes != bytes)
                    continue;
                // A decode for a smaller box is passed by: this box is decoded for anew.
                if (it->picture && !Covers(*it, need))
                    continue;
                m_entries.splice(m_entries.begin(), m_entries, it); // most recent first
                return it->picture;
            }
        }
        // Decoded without the lock: a poll that lets events through may draw again meanwhile.
        auto decoded = DecodePicture(bytes, fit, stop);
        if (!decoded && decoded.Error() == PictureStoppedText)
            return nullptr;
        std::shared_ptr<const Picture> picture;
        if (decoded)
            picture = std::make_shared<const Picture>(std::move(decoded).Value());
        Entry entry{hash, need, std::make_shared<const std::vector<std::uint8_t>>(bytes), picture};
        const std::lock_guard lock(m_mutex);
        // A decode for a smaller box of the same picture is covered by this one.
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (it->hash == hash && *it->bytes == bytes && it->need.width <= entry.need.width
                && it->need.height <= entry.need.height) {
                m_bytes -= it->Size();
                it = m_entries.erase(it);
            } else {
                ++it;
            }
        }
        m_bytes += entry.Size();
        m_entries.push_front(std::move(entry));
        while (m_bytes > MaxBytes && m_entries.size() > 1) {
            m_bytes -= m_entries.back().Size();
            m_entries.pop_back();
        }
        return picture;
    }

private:
    static constexpr std::size_t MaxBytes = 256u << 20;
    struct Entry
    {
        std::size_t hash;
        PictureSize need; // what the box it was decoded for takes of it
        std::shared_ptr<const std::vector<std::uint8_t>> bytes;
        std::shared_ptr<const Picture> picture; // null: the bytes do not decode
        std::size_t Size() const { return bytes->size() + (picture ? picture->rgb.size() : 0); }
    };
    // Whether the entry's decode serves a box that takes `need` of the picture: it has as many
    // pixels each way, or it is the most the picture may be drawn with (it has fewer than its
    // own box took), so that no decode would give more.
    static bool Covers(const Entry& entry, PictureSize need)
    {
        const Picture& p = *entry.picture;
        const auto covers = [&](PictureSize n) {
            return p.width >= n.width && p.height >= n.height;
        };
        return covers(need) || !covers(entry.need);
    }
    std::mutex m_mutex;
    std::list<Entry> m_entries;
    std::size_t m_bytes = 0;
};

PictureCache& Pictures()
{
    static PictureCache cache;
    return cache;
}

// The largest box side in pixels a picture is decoded for, and a barcode's module and height:
// values from a damaged record must neither overflow nor ask for unbounded memory.
constexpr int MaxBoxPixels = 20000;

class Player
{
public:
    Player(const OutputDocument& doc, int pageNumber, Canvas& canvas, const RenderSettings& settings,
           RenderState& state)
        : m_doc(doc)
        , m_pageNumber(pageNumber)
        , m_canvas(canvas)
        , m_s(settings.pixelsPerMm)
        , m_settings(settings)
        , m_state(state)
        , m_copyName(ToStreamText(settings.copyName))
    {
    }

    void operator()(const TextRecord& r)
    {
        double x = X(r.x), anchor = X(r.anchorX);
        const double y = Y(r.y);
        const double shift = (y == m_state.prevY && m_state.prevRight != 0) ? m_state.prevRight - x : 0;
        if (r.afterFlowing) {
            x += shift;
            anchor += shift;
        }
        if (!m_state.fontKnown || r.fontId != m_state.fontId) {
            m_canvas.SetFont(m_doc.FontById(r.fontId), m_s * 25.4);
            m_state.fontKnown = true;
            m_state.fontId = r.fontId;
        }
        double width = r.width;
        if (width <= 0.01)
            width = m_canvas.TextWidth(FromStreamText(r.text)) / m_s + 1;
        const std::string text = FromStreamText(
            ReplacePlaceholders(r.text, m_doc.PageCount, m_pageNumber, m_copyName));
        const int pen = Px(r.penWidth * m_s);
        const PixelRect clip {Px(x * m_s), Px((y + 0.5) * m_s), Px((x + width) * m_s),
                              Px((y + 0.5 + r.height) * m_s)};
        m_canvas.DrawText(Px(anchor * m_s), Px((y + 0.5) * m_s), clip, text);
        if (r.frame) {
            const int l = Px(x * m_s + 1), t = Px((y - 0.25) * m_s + 1);
            const int rt = Px((x + width) * m_s + 1), b = Px((y - 0.25 + r.height) * m_s + 1);
            m_canvas.DrawLine(l, t, rt, t, pen, 0);
            m_canvas.DrawLine(rt, t, rt, b, pen, 0);
            m_canvas.DrawLine(rt, b, l, b, pen, 0);
            m_canvas.DrawLine(l, b, l, t, pen, 0);
        }
        m_state.prevRight = x + width;
        m_state.prevY = y;
    }

    void operator()(const LineRecord& r)
    {
        const double x = X(r.x), y = Y(r.y);
        const double x2 = r.vertical ? x : x + r.length;
        const double y2 = r.vertical ? y + r.length : y;
        m_canvas.DrawLine(End(x), End(y), End(x2), End(y2), Px(r.penWidth * m_s), r.color);
    }

    void operator()(const FreeLineRecord& r)
    {
        m_canvas.DrawLine(End(X(r.x1)), End(Y(r.y1)), End(X(r.x2)), End(Y(r.y2)),
                          Px(r.penWidth * m_s), r.color);
    }

    void operator()(const RectangleRecord& r)
    {
        const double x = X(r.x), y = Y(r.y);
        const PixelRect rect {Px(x * m_s), Px(y * m_s), End(x + r.width), End(y + r.height)};
        m_canvas.DrawRectangle(rect, Px(r.penWidth * m_s), r.penColor, r.fillColor);
    }

    void operator()(const PictureRecord& r)
    {
        const int boxWidth = std::clamp(Px(r.width * m_s), 1, MaxBoxPixels);
        const int boxHeight = std::clamp(Px(r.height * m_s), 1, MaxBoxPixels);
        // A long decode takes "Abbruch" too; a stopped one draws nothing, and the stream's next
        // ask ends the page.
        const auto picture = Pictures().Get(r.jpeg, boxWidth, boxHeight, m_settings.stop);
        if (!picture || picture->width <= 0)
            return;
        const double x = X(r.x), y = Y(r.y);
        const double boxRatio = r.width > 0 ? r.height / r.width : 1;
        const double pictureRatio = static_cast<double>(picture->height) / picture->width;
        double left = x, top = y, w = r.width, h = r.height;
        if (pictureRatio > boxRatio) {
            w = r.height / pictureRatio;
            left = x + (r.width - w) / 2;
        } else {
            h = r.width * pictureRatio;
            top = y + (r.height - h) / 2;
        }
        const PixelRect rect {Px(left * m_s), Px(top * m_s), Px((left + w) * m_s), Px((top + h) * m_s)};
        m_canvas.DrawPicture(rect, *picture);
    }

    void operator()(const BarcodeRecord& r)
    {
        BarcodeDraw b;
        b.code = r.code;
        b.left = Px((X(r.x) + 1) * m_s);
        b.top = Px((Y(r.y) + 0.5) * m_s);
        b.height = std::clamp(Px(r.height * m_s), 0, MaxBoxPixels);
        b.module = std::clamp(Px(r.module * m_s), 0, MaxBoxPixels);
        b.angle = r.angle % 360;
        b.text = r.text;
        m_canvas.DrawBarcode(b);
    }

    void operator()(const ActionRecord&) { }

private:
    double X(double v) const { return m_settings.printing ? v - m_settings.offsetLeft : v; }
    double Y(double v) const { return m_settings.printing ? v - m_settings.offsetTop : v; }
    int End(double mm) const { return Px(mm * m_s + 1); } // line ends and frame edges

    const OutputDocument& m_doc;
    int m_pageNumber;
    Canvas& m_canvas;
    double m_s;
    const RenderSettings& m_settings;
    RenderState& m_state;
    std::string m_copyName;
};

} // namespace

bool PlayCommandStream(const OutputDocument& doc, const Stream& stream, int pageNumber,
                       Canvas& canvas, const RenderSettings& settings, RenderState& state)
{
    Player player(doc, pageNumber, canvas, settings, state);
    RecordReader reader(stream, doc.LoadedV001);
    // Asked before every record, not every n-th: one record may take long (a large picture).
    while (auto record = reader.Next()) {
        if (settings.stop && settings.stop())
            return false;
        std::visit(player, *record);
    }
    return true;
}

bool RenderPage(const OutputDocument& doc, const tpage& page, Canvas& canvas,
                const RenderSettings& settings)
{
    RenderState state;
    const bool firstHeader = page.Number == 1 || doc.Header2Stream.empty();
    return PlayCommandStream(doc, firstHeader ? doc.HeaderStream : doc.Header2Stream, page.Number,
                             canvas, settings, state)
        && PlayCommandStream(doc, doc.FooterStream, page.Number, canvas, settings, state)
        && PlayCommandStream(doc, page.Stream, page.Number, canvas, settings, state);
}

} // namespace kavor::output
