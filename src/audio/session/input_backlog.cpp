#include "audio/session/input_backlog.hpp"

#include <algorithm>

namespace tv::audio {

InputBacklog::InputBacklog(std::uint32_t sample_rate) : window_frames_(std::max<std::uint64_t>(sample_rate / 4, 1)) {}

std::size_t InputBacklog::pull(SpscConsumer<float>& ring, std::span<float> out, std::uint64_t downstream,
                               std::uint64_t age) {
    const std::size_t n = out.size();
    const std::uint64_t waiting = ring.readable();
    // The empty windows before the first sample say nothing about the cushion.
    if (!flowing_ && waiting > 0) {
        flowing_ = true;
        forget_history();
    }
    const std::uint64_t level = waiting >= n ? waiting - n + age : 0;
    if (waiting >= n) {
        window_sum_ += level;
        ++window_pulls_;
        window_min_ = std::min(window_min_, level);
        window_total_ = std::min(window_total_, level + downstream);
    }
    window_max_ = std::max(window_max_, waiting);
    window_low_ = std::min(window_low_, waiting);
    if (waiting + n >= ring.capacity()) window_full_ = true;
    window_count_ += n;
    calm_frames_ += n;
    if (window_count_ >= window_frames_) close_window();
    if (watching_ && waiting >= n) watch_step(level, level + downstream, n);
    restart_left_ -= std::min<std::uint64_t>(restart_left_, n);
    settle_left_ -= std::min<std::uint64_t>(settle_left_, n);
    // The ring may have drained a little since the cut was planned: it still
    // leaves the planned level. A cut shorter than its crossfade is dropped.
    if (pending_ > 0 && pending_ < kFadeFrames) pending_ = 0;
    if (pending_ > 0 && n >= kFadeFrames && waiting >= n + kFadeFrames && level >= cut_target_ + kFadeFrames) {
        const std::uint64_t most = cut_to_level_ ? level - cut_target_ : std::min(pending_, level - cut_target_);
        skip(ring, out, std::min(most, waiting - n));
        remember(out);
        return n;
    }
    // A ring a few frames short while the input flows is the source's own
    // edge: the server hands input over in chunks that vary a little in size
    // and in phase against the pulls, on a quiet machine too. A cushion raised
    // by the shortfall alone runs short again at the next such pull; it is
    // raised by an edge as well, and kept. A ring short by more is held up:
    // kept for good, that would also keep what a busy spell raised.
    const bool edge_short = waiting < n && waiting + kEdgeFrames >= n && waiting > kEdgeFrames;
    const bool edge = flowing_ && !spell_ && edge_short;
    // An eighth of the block at most: at small blocks a longer gap is a dropout heard.
    const std::uint64_t keep_more = std::min<std::uint64_t>(kEdgeFrames, n / 8);
    const std::size_t take = edge ? static_cast<std::size_t>(waiting - std::min<std::uint64_t>(waiting, keep_more)) : n;
    edge_age_ += n;
    const std::size_t got = ring.pop(out.first(take));
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(got), out.end(), 0.0f);
    if (got == n) {
        starved_run_ = 0;
    } else if (flowing_) {
        // A pull that found the ring (nearly) empty was held up: a delivery
        // missed a whole pull, the machine's, and what it raises is given back
        // once the input runs calm again.
        const bool held_up = !edge_short;
        if (held_up && !spell_) begin_spell(n);
        // One starvation raises the marks by at most the largest cushion; a lost
        // input, short on every pull, does not pile up delay to cut later.
        const std::uint64_t raise = std::min<std::uint64_t>(n - got, kMaxExtraFrames - std::min(starved_run_, kMaxExtraFrames));
        if (!spell_) {
            if (edge_age_ > 4 * n) edge_raise_ = 0;
            edge_raise_ += raise;
            edge_age_ = 0;
        }
        starved_run_ += n - got;
        starved_ += n - got;
        if (waiting == 0) empty_pull_ += n;
        if (held_up) {
            ++held_up_pulls_;
            window_held_ = true;
            calm_frames_ = 0;
            calm_closed_ = 0;
        }
        raise_marks(raise);
        if (!spell_) note_edge_floor();
        if (got > 0) fill_gap(out, got);
    }
    remember(out);
    return got;
}

// The gap after the last sample the ring had is filled by the samples just
// before it, played again: the block jumps back by the gap's length under a
// crossfade and ends on that last sample, so the next pull goes on from it
// without a seam. Silence there would be a click at every short pull.
void InputBacklog::fill_gap(std::span<float> out, std::size_t got) {
    const std::size_t gap = out.size() - got;
    const std::size_t fade = std::min({kFadeFrames, got + played_count_ - std::min(got + played_count_, gap)});
    if (gap + fade > kPlayedFrames || fade == 0) return;
    // Sample `back` places before the last one the ring supplied.
    auto before = [&](std::size_t back) {
        return back < got ? out[got - 1 - back] : played_[(played_next_ + kPlayedFrames - 1 - (back - got)) % kPlayedFrames];
    };
    // replay_[i] is the sample gap + fade - 1 - i places back: the fade's far side, then the gap.
    for (std::size_t i = 0; i < gap + fade; ++i) replay_[i] = before(gap + fade - 1 - i);
    // The fade runs over the last samples the ring supplied, or over as many as there are.
    const std::size_t front = std::min(fade, got);
    for (std::size_t i = 0; i < front; ++i) {
        const float w = (float(i) + 0.5f) / float(front);
        float& s = out[got - front + i];
        s = s * (1.0f - w) + replay_[fade - front + i] * w;
    }
    std::copy(replay_.begin() + static_cast<std::ptrdiff_t>(fade), replay_.begin() + static_cast<std::ptrdiff_t>(fade + gap),
              out.begin() + static_cast<std::ptrdiff_t>(got));
}

void InputBacklog::remember(std::span<const float> played) {
    const std::span<const float> kept = played.size() > kPlayedFrames ? played.last(kPlayedFrames) : played;
    for (const float s : kept) {
        played_[played_next_] = s;
        played_next_ = (played_next_ + 1) % kPlayedFrames;
    }
    played_count_ = std::min(kPlayedFrames, played_count_ + kept.size());
}

namespace {

// The middle of the marks, so that one window that ran low (the stall's own
// drain, say) does not set the level to come back to.
std::uint64_t median_mark(std::array<std::uint64_t, InputBacklog::kHistory>& marks, std::size_t count) {
    auto middle = marks.begin() + static_cast<std::ptrdiff_t>((count - 1) / 2);  // the lower one of an even count
    std::nth_element(marks.begin(), middle, marks.begin() + static_cast<std::ptrdiff_t>(count));
    return *middle;
}

void note_swing(std::uint64_t swing, std::uint64_t& largest, std::uint64_t& second) {
    if (swing > largest) {
        second = largest;
        largest = swing;
    } else {
        second = std::max(second, swing);
    }
}

// The source's usual swing counts no more than the largest cushion kept for a
// late source: wider swings (an output held up and catching up, earlier bursts)
// are the machine's, and taken for the source's they would hide a stall's burst.
std::uint64_t usual_swing(std::uint64_t second) { return std::min(second, InputBacklog::kMaxExtraFrames); }

}  // namespace

void InputBacklog::close_window() {
    history_[next_] = {window_min_, window_max_ >= window_low_ ? window_max_ - window_low_ : 0, window_total_,
                       window_raised_, window_full_, window_held_,
                       window_pulls_ > 0 ? window_sum_ / window_pulls_ : std::numeric_limits<std::uint64_t>::max()};
    next_ = (next_ + 1) % kHistory;
    filled_ = std::min(filled_ + 1, kHistory);
    calm_closed_ = window_held_ ? 0 : calm_closed_ + 1;
    reset_window();
    if (watching_) note_level();
    // Just after the input began, a burst stands out only against a few
    // windows before it (with one, the swing of a late start reads as none).
    closed_ = std::min<std::uint64_t>(closed_ + 1, kBurstWindows);
    auto back = [&](std::size_t age) -> const Window& { return history_[(next_ + kHistory - 1 - age) % kHistory]; };
    // What the first deliveries of a fresh stream brought stays as delay for
    // good: once the input has flowed for half a second without starving, the
    // ring is cut to the cushion the swing seen so far needs.
    if (closed_ == kStartWindows && filled_ == kStartWindows && skipped_ == 0) {
        std::uint64_t low = std::numeric_limits<std::uint64_t>::max(), swing = 0;
        for (std::size_t age = 0; age < kStartWindows; ++age) {
            if (back(age).raised > 0) return;
            low = std::min(low, back(age).least_surplus);
            swing = std::max(swing, back(age).swing);
        }
        const std::uint64_t keep = kKeepFrames + std::min(swing, kMaxExtraFrames);
        if (low != std::numeric_limits<std::uint64_t>::max() && low > keep + kSlackFrames) plan_cut(low, keep, kHistory);
        return;
    }
    constexpr std::uint64_t kNoMark = std::numeric_limits<std::uint64_t>::max();
    // After a spell the machine held the input up, back to the level the ring
    // held before it once no pull has been held up for a second: within the
    // slack, a busy spell would leave up to a block more delay each time. Both
    // levels are the middle of their windows' mean levels: the delay heard is
    // the mean, and a spell may leave the ring swinging less or more than before.
    // The calm is counted in frames pulled, not in remembered windows: a cut by
    // another rule forgets windows and restarts the current one, and counted
    // so it would push the give-back later each time.
    const std::size_t calm_windows = std::min({calm_closed_, filled_, kSpellCalmWindows});
    if (spell_ && calm_frames_ >= kSpellCalmWindows * window_frames_ && calm_windows > 0) {
        spell_ = false;
        if (calm_level_ != kNoMark) {
            std::array<std::uint64_t, kHistory> marks{};
            std::size_t count = 0;
            std::uint64_t least = kNoMark;
            for (std::size_t age = 0; age < calm_windows; ++age) {
                if (back(age).least_surplus == kNoMark || back(age).mean_level == kNoMark) continue;
                marks[count++] = back(age).mean_level;
                least = std::min(least, back(age).least_surplus);
            }
            const std::uint64_t now = count > 0 ? median_mark(marks, count) : kNoMark;
            if (now != kNoMark && now > calm_level_ + kFadeFrames)
                plan_cut(least, least - std::min(least, now - calm_level_), kHistory);
            return;
        }
    }
    if (filled_ < 3 || closed_ < kBurstWindows) return;
    // A burst: the last two windows sit well above the low-water mark before them.
    // A window without one full pull has no mark (the largest value) and is passed over.
    const std::uint64_t recent = std::min(back(0).least_surplus, back(1).least_surplus);
    // A source that is late now and then (by a block, say) leaves windows that
    // sit that much above the others: a burst must rise above that swing too
    // (the second largest, as the burst's own window swings by the burst).
    std::uint64_t older = kNoMark, largest = 0, second = 0;
    for (std::size_t age = 2; age < filled_; ++age) {
        older = std::min(older, back(age).least_surplus);
        note_swing(back(age).swing, largest, second);
    }
    if (recent != kNoMark && older != kNoMark && recent > older + usual_swing(second) + kSlackFrames) {
        // Back to the level the ring kept before the burst.
        std::array<std::uint64_t, kHistory> surpluses{}, totals{};
        std::size_t count = 0, total_count = 0;
        for (std::size_t age = 2; age < filled_; ++age) {
            if (back(age).least_surplus != kNoMark) surpluses[count++] = back(age).least_surplus;
            if (back(age).least_total != kNoMark) totals[total_count++] = back(age).least_total;
        }
        reference_surplus_ = median_mark(surpluses, count);
        reference_total_ = total_count > 0 ? median_mark(totals, total_count) : kNoMark;
        // Silence played as the stall began raised the marks; a burst longer
        // than any cushion kept for a late source is a stall, not a cushion
        // too thin, and the level from before it held: go back to that.
        std::uint64_t raised = 0;
        for (std::size_t age = 0; age < std::min<std::size_t>(filled_, 4); ++age) raised += back(age).raised;
        if (raised > 0 && recent > reference_surplus_ + raised + kMaxExtraFrames) unraise_marks(raised);
        // The burst may have come in pieces across the first window: cut down
        // from the newest window's low point, which the ring held throughout it.
        const std::uint64_t newest = back(0).least_surplus != kNoMark ? std::max(recent, back(0).least_surplus) : recent;
        if (newest > reference_surplus_ + kFadeFrames) {
            plan_cut(newest, reference_surplus_, 2);
            watching_ = true;
            step_margin_ = usual_swing(second) + kSlackFrames;
            settle_left_ = kSettleWindows * window_frames_;
            step_run_ = 0;
            level_surplus_ = kNoMark;  // told again once the burst's windows are forgotten
            // A ring that overflowed dropped input and capped its level: the low
            // point understates the burst, so the cut goes to the target.
            cut_to_level_ = back(0).full || back(1).full;
        }
        return;
    }
    if (cut_creep()) return;
    // A backlog that never drains: cut to the source's usual swing (the second
    // largest, so that one stall's step does not count) plus the cushion.
    // Marks that silence raised did not stand: that cushion was just earned
    // (and, as a stall begins, cutting it would forget the windows its burst
    // must be told against). Once the input has flowed that long without
    // starving, the cushion earned by cuts that ran short is given back too:
    // kept, a busy spell's starvations would stay as delay for good.
    if (filled_ < kCalmWindows) return;
    std::uint64_t low = kNoMark;
    largest = second = 0;
    for (std::size_t age = 0; age < kCalmWindows; ++age) {
        const Window& w = back(age);
        if (w.raised > 0) return;
        low = std::min(low, w.least_surplus);
        note_swing(w.swing, largest, second);
    }
    // Nor below the level the source's last edge asked for: a chunk that came
    // that short would starve the ring again.
    const std::uint64_t keep = kKeepFrames + usual_swing(second);
    if (low != kNoMark && low > keep + kSlackFrames) plan_cut(low, keep, kHistory);
}

// The ring's low mark once an edge raised it: what the source's chunks need.
void InputBacklog::note_edge_floor() {
    constexpr std::uint64_t kNoMark = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t floor = window_min_;
    if (filled_ > 0) floor = std::min(floor, history_[(next_ + kHistory - 1) % kHistory].least_surplus);
    if (floor != kNoMark) edge_floor_ = floor;
}

// The level to come back to: the middle of the ring's mean levels over the
// windows before the spell, raised by the edges the source showed (those stay).
void InputBacklog::begin_spell(std::uint64_t block) {
    constexpr std::uint64_t kNoMark = std::numeric_limits<std::uint64_t>::max();
    spell_ = true;
    // Windows since the last give-back are not yet calm for long: a spell that
    // comes back within them is the same busy spell, its level the one before.
    if (filled_ >= kCalmWindows) {
        std::array<std::uint64_t, kHistory> marks{};
        std::size_t count = 0;
        for (std::size_t age = 0; age < kCalmWindows; ++age) {
            const std::uint64_t mark = history_[(next_ + kHistory - 1 - age) % kHistory].mean_level;
            if (mark != kNoMark) marks[count++] = mark;
        }
        if (count > 0) calm_level_ = median_mark(marks, count);
    }
    // Pulls a little short just before were the ring draining into this spell, not the source's edge.
    if (edge_age_ <= 4 * block) {
        if (calm_level_ != kNoMark) calm_level_ -= std::min(calm_level_, edge_raise_);
        if (edge_floor_ != kNoMark) edge_floor_ -= std::min(edge_floor_, edge_raise_);
    }
    edge_age_ = std::numeric_limits<std::uint64_t>::max() / 2;
}

void InputBacklog::plan_cut(std::uint64_t surplus, std::uint64_t target, std::size_t forget) {
    cut_to_level_ = false;
    pending_ = surplus - target;
    cut_target_ = target;
    forget_ = forget;
}

// Delay that crept back after a stall, cut from the ring without going below
// the cushion or the delay from before it.
bool InputBacklog::cut_creep() {
    constexpr std::uint64_t kNoMark = std::numeric_limits<std::uint64_t>::max();
    if (reference_total_ == kNoMark || reference_surplus_ == kNoMark || filled_ < kCreepWindows) return false;
    // Measured like the references: the middle of the windows' marks, so that
    // the dips the ring took before the stall are still taken after the cut.
    std::array<std::uint64_t, kHistory> totals{}, surpluses{};
    for (std::size_t age = 0; age < kCreepWindows; ++age) {
        const Window& w = history_[(next_ + kHistory - 1 - age) % kHistory];
        if (w.least_surplus == kNoMark || w.least_total == kNoMark) return false;
        totals[age] = w.least_total;
        surpluses[age] = w.least_surplus;
    }
    const std::uint64_t total = median_mark(totals, kCreepWindows);
    const std::uint64_t surplus = median_mark(surpluses, kCreepWindows);
    if (total <= reference_total_ + kCreepFrames || surplus <= reference_surplus_ + kCreepFrames) return false;
    const std::uint64_t cut = std::min(total - reference_total_, surplus - reference_surplus_);
    plan_cut(surplus, surplus - cut, kCreepWindows);
    return true;
}

// Once a stall's burst was cut, the level the ring kept over the windows
// remembered is known to hold. A step back above it by more than the usual
// swing, in the ring and in its sum with the output's queue (an output that
// underran restarts with its buffer full while the input flows on; input the
// full ring could not take yet; the next stall), is cut once it has stood for
// a twentieth of a second: two windows would leave it heard for half a second
// or more. Silence played in the last second went before a burst longer than
// any cushion: it is the stall's, and the level before it is the target.
void InputBacklog::watch_step(std::uint64_t level, std::uint64_t total, std::uint64_t frames) {
    constexpr std::uint64_t kNoMark = std::numeric_limits<std::uint64_t>::max();
    if (pending_ > 0 || level_surplus_ == kNoMark) {
        step_run_ = 0;
        return;
    }
    const std::uint64_t raised = level_raised_ + window_raised_;
    if (raised > 0 && level > level_surplus_ + raised + kMaxExtraFrames) unraise_marks(raised);
    const std::uint64_t target = level_surplus_, target_total = level_total_;
    const std::uint64_t margin = settle_left_ > 0 ? std::min(step_margin_, kCreepFrames) : step_margin_;
    const bool total_above = target_total == kNoMark || total > target_total + margin;
    if (level <= target + margin || !total_above) {
        step_run_ = 0;
        return;
    }
    step_low_ = step_run_ == 0 ? level : std::min(step_low_, level);
    step_low_total_ = step_run_ == 0 ? total : std::min(step_low_total_, total);
    step_run_ += frames;
    // Just after the output restarted the step is known: a few pulls find its low point.
    if (step_run_ < (restart_left_ > 0 ? 3 * frames : window_frames_ / 5)) return;
    // A burst longer than any cushion is cut like the burst rule cuts: by the
    // ring alone (the output's queue is still finding its way back from the stall).
    std::uint64_t cut = step_low_ - target;
    if (target_total != kNoMark && cut <= kMaxExtraFrames) cut = std::min(cut, step_low_total_ - target_total);
    if (cut > kMaxExtraFrames) settle_left_ = kSettleWindows * window_frames_;
    plan_cut(step_low_, step_low_ - cut, 0);
    step_run_ = 0;
}

// The middle of the remembered windows' marks, and the silence that raised
// the last four of them.
void InputBacklog::note_level() {
    constexpr std::uint64_t kNoMark = std::numeric_limits<std::uint64_t>::max();
    std::array<std::uint64_t, kHistory> surpluses{}, totals{};
    std::size_t count = 0, total_count = 0;
    level_raised_ = 0;
    for (std::size_t age = 0; age < filled_; ++age) {
        const Window& w = history_[(next_ + kHistory - 1 - age) % kHistory];
        if (w.least_surplus != kNoMark) surpluses[count++] = w.least_surplus;
        if (w.least_total != kNoMark) totals[total_count++] = w.least_total;
        if (age < 4) level_raised_ += w.raised;
    }
    level_surplus_ = count > 0 ? median_mark(surpluses, count) : kNoMark;
    level_total_ = total_count > 0 ? median_mark(totals, total_count) : kNoMark;
}

void InputBacklog::forget_history() {
    watching_ = false;
    spell_ = false;
    calm_level_ = std::numeric_limits<std::uint64_t>::max();
    edge_floor_ = std::numeric_limits<std::uint64_t>::max();
    closed_ = 0;
    reference_surplus_ = std::numeric_limits<std::uint64_t>::max();
    reference_total_ = std::numeric_limits<std::uint64_t>::max();
    next_ = 0;
    filled_ = 0;
    calm_closed_ = 0;
    pending_ = 0;
    forget_ = 0;
    reset_window();
}

void InputBacklog::raise_marks(std::uint64_t frames) {
    constexpr std::uint64_t kNoMark = std::numeric_limits<std::uint64_t>::max();
    auto raise = [frames](std::uint64_t& mark) {
        if (mark != kNoMark) mark += frames;
    };
    for (std::size_t i = 0; i < filled_; ++i) raise(history_[(next_ + kHistory - 1 - i) % kHistory].least_surplus);
    for (std::size_t i = 0; i < filled_; ++i) raise(history_[(next_ + kHistory - 1 - i) % kHistory].mean_level);
    window_sum_ += frames * window_pulls_;
    raise(window_min_);
    for (std::size_t i = 0; i < filled_; ++i) raise(history_[(next_ + kHistory - 1 - i) % kHistory].least_total);
    raise(window_total_);
    raise(reference_total_);
    raise(reference_surplus_);
    raise(level_surplus_);
    raise(level_total_);
    if (!spell_) raise(calm_level_);  // an edge's cushion stays
    window_raised_ += frames;
    // A cut still waiting was measured against the lower marks.
    pending_ -= std::min(pending_, frames);
    cut_target_ += frames;
}

// The silence played as a stall began was the stall's: the marks go back to
// the level from before it, and it is not taken back twice.
void InputBacklog::unraise_marks(std::uint64_t frames) {
    constexpr std::uint64_t kNoMark = std::numeric_limits<std::uint64_t>::max();
    auto lower = [frames](std::uint64_t& mark) {
        if (mark != kNoMark) mark -= std::min(frames, mark);
    };
    for (std::size_t age = 0; age < filled_; ++age) {
        Window& w = history_[(next_ + kHistory - 1 - age) % kHistory];
        lower(w.least_surplus);
        lower(w.least_total);
        lower(w.mean_level);
        w.raised = 0;
    }
    lower(window_min_);
    lower(window_total_);
    window_sum_ -= std::min(window_sum_, frames * window_pulls_);
    lower(reference_surplus_);
    lower(reference_total_);
    lower(level_surplus_);
    lower(level_total_);
    window_raised_ = 0;
    level_raised_ = 0;
}

void InputBacklog::reset_window() {
    window_count_ = 0;
    window_min_ = std::numeric_limits<std::uint64_t>::max();
    window_max_ = 0;
    window_low_ = std::numeric_limits<std::uint64_t>::max();
    window_total_ = std::numeric_limits<std::uint64_t>::max();
    window_raised_ = 0;
    window_full_ = false;
    window_held_ = false;
    window_sum_ = 0;
    window_pulls_ = 0;
}

// Reads `frames` + out.size() samples and plays out.size() of them: the first
// kFadeFrames fade from the oldest samples into those `frames` later.
void InputBacklog::skip(SpscConsumer<float>& ring, std::span<float> out, std::uint64_t frames) {
    (void)ring.pop(std::span<float>(fade_));
    std::uint64_t discard = frames - kFadeFrames;
    while (discard > 0) {
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(discard, out.size()));
        (void)ring.pop(out.first(piece));
        discard -= piece;
    }
    const std::size_t got = ring.pop(out);
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(got), out.end(), 0.0f);
    for (std::size_t i = 0; i < kFadeFrames; ++i) {
        const float w = (float(i) + 0.5f) / float(kFadeFrames);
        out[i] = fade_[i] * (1.0f - w) + out[i] * w;
    }
    skipped_ += frames;
    pending_ = 0;
    // The windows that asked for the cut describe a fuller ring than there is now.
    const std::size_t forget = std::min(forget_, filled_);
    next_ = (next_ + kHistory - forget) % kHistory;
    filled_ -= forget;
    calm_closed_ -= std::min(calm_closed_, forget);
    forget_ = 0;
    reset_window();
    if (watching_) note_level();
}

}  // namespace tv::audio
