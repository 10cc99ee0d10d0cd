#include "engine/results_file.h"

#include "engine/file_steps.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

const char* const header_line =
    "DATE,TEST,SUBID,TRIAL,CONDITION,STIMWORD,STIMWORDCOLOR,LEFTWORD,LEFTWORDCOLOR,RIGHTWORD,"
    "RIGHTWORDCOLOR,RESPONSE,RESP_ACC,RESP_RT,SCORE_AT_TRIAL,FINAL_SCORE,FullyCongruentRTmean,"
    "FullyCongruentScore,FullyIncongruentRTmean,FullyIncongruentScore,"
    "StimCongruentRespIncongruentRTmean,StimCongruentRespIncongruentScore,"
    "StimIncongruentRespCongruentRTmean,StimIncongruentRespCongruentScore,CB";

const std::array<const char*, 4> condition_names = {
    "FullyCongruent", "FullyIncongruent", "StimCongruentRespIncongruent",
    "StimIncongruentRespCongruent"};

const QLatin1StringView line_end("\r\n");

// Most file systems limit one name to 255 bytes; UTF-8 never has fewer bytes than UTF-16 has
// units, so this also keeps within the 255 units of Windows.
constexpr qsizetype max_name_bytes = 255;
constexpr int max_copies = 9999;

QString integer_text(run_state::Integer v)
{
    return QString::number(v);
}

// Fixed notation with the fewest digits that read back to the same double: R and pandas read
// it exactly, and unlike 'g' it never switches to "1e+05" for round values.
QString double_text(double v)
{
    if (std::isnan(v))
        return QStringLiteral("NaN");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("Inf") : QStringLiteral("-Inf");
    return QString::number(v, 'f', QLocale::FloatingPointShortest);
}

QString csv_field(const QString& text)
{
    // pandas and R end a field at a NUL; no file holds one.
    QString s = text;
    s.replace(QChar(0), QChar(QChar::ReplacementCharacter));
    const bool needs_quotes = s.contains(u',') || s.contains(u'"') || s.contains(u'\r')
                              || s.contains(u'\n');
    if (!needs_quotes)
        return s;
    s.replace(u'"', QStringLiteral("\"\""));
    return u'"' + s + u'"';
}

// Spreadsheets read a field that starts with one of these as a formula (or, for tab and carriage
// return, skip them and read what follows); a leading apostrophe keeps it text.
QString spreadsheet_text(const QString& s)
{
    if (!s.isEmpty() && QStringView(u"=+-@\t\r").contains(s.front()))
        return u'\'' + s;
    return s;
}

// Only entries 0 .. trial-1 are answered trials; never read past the shortest log column.
std::size_t answered_rows(const run_state& s)
{
    if (s.trial <= 0)
        return 0;
    const std::size_t sizes[] = {
        s.data_condition.size(),        s.data_displayedword.size(),
        s.data_displayedwordcolor.size(), s.data_firstword.size(),
        s.data_firstwordcolor.size(),   s.data_secondword.size(),
        s.data_secondwordcolor.size(),  s.data_response.size(),
        s.data_trial_acc.size(),        s.data_trial_rt.size(),
        s.data_trialScore.size()};
    return std::min(static_cast<std::size_t>(s.trial), *std::min_element(std::begin(sizes), std::end(sizes)));
}

// Columns 16 to 25: the same on every row of one file.
QStringList block_fields(const run_state& s, std::size_t rows)
{
    std::array<double, 4> rt_sum{};
    std::array<run_state::Integer, 4> count{};
    std::array<run_state::Integer, 4> score{};
    for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t c = 0; c < condition_names.size(); ++c) {
            if (s.data_condition[i] == QLatin1StringView(condition_names[c])) {
                rt_sum[c] += s.data_trial_rt[i];
                score[c] += s.data_trial_acc[i] == 1 ? 1 : -1;
                ++count[c];
                break;
            }
        }
    }
    QStringList fields{integer_text(s.score)};
    for (std::size_t c = 0; c < condition_names.size(); ++c) {
        // A condition without trials gives 0.0 / 0.0, which is NaN.
        fields << double_text(rt_sum[c] / static_cast<double>(count[c])) << integer_text(score[c]);
    }
    fields << integer_text(s.cb);
    return fields;
}

bool forbidden_in_name(char32_t c)
{
    if (c == u'/' || c == u'\\' || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' || c == u'>'
        || c == u'|')
        return true;
    // Control and format characters, and line or paragraph separators, are invisible or
    // misleading in a name (U+202E turns "ab<U+202E>csv.exe" round on screen).
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

int utf8_length(char32_t c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// The ID as it may stand in a file name, at most `budget` UTF-8 bytes, cut between characters.
QString name_safe_id(const QString& id, qsizetype budget)
{
    QString out;
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < id.size();) {
        const QChar c = id.at(i);
        qsizetype units = 1;
        char32_t code = c.unicode();
        if (c.isHighSurrogate() && i + 1 < id.size() && id.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, id.at(i + 1));
            units = 2;
        }
        const bool lone_surrogate = c.isSurrogate() && units == 1;
        const bool replace = lone_surrogate || forbidden_in_name(code);
        const int length = replace ? 1 : utf8_length(code);
        if (bytes + length > budget)
            break;
        bytes += length;
        if (replace)
            out += u'_';
        else
            out += QStringView(id).mid(i, units);
        i += units;
    }
    return out;
}

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

struct attempt {
    QString path;   // saved file, when ok
    QString reason; // when not
    bool ok = false;
};

// Makes `folder`, and with `parents` every missing folder above it; `made` gets the folders this
// call made, outermost first, so that a failure can take them away again.
bool make_folders(const QString& folder, bool parents, QStringList& made, QString& reason)
{
    QStringList missing{folder};
    if (parents) {
        for (QString up = QFileInfo(folder).path(); !QFileInfo::exists(up);) {
            missing.prepend(up);
            const QString next = QFileInfo(up).path();
            if (next == up)
                break;
            up = next;
        }
    }
    for (const QString& f : missing) {
        bool created = false;
        if (!file_steps::make_folder(f, created, reason))
            return false;
        if (created)
            made << f;
    }
    return true;
}

// Writes the whole text under a temporary name in `folder`, makes it durable and only then
// gives it its final name; on any failure both names are left free.
attempt save_in(const QString& folder, bool make_parents, const QByteArray& text, const run_state& state,
                const QTime& time, const results_device_hook& device_hook)
{
    attempt result;
    QStringList made;
    auto fail = [&](const QString& reason) {
        result.reason = reason;
        for (auto f = made.crbegin(); f != made.crend(); ++f)
            QDir().rmdir(*f);  // only if empty
        return result;
    };
    {
        QString reason;
        if (!make_folders(folder, make_parents, made, reason))
            return fail(reason);
    }

    auto give_up = [&](QFile& temp, const QString& reason) {
        temp.close();
        QFile::remove(temp.fileName());
        return fail(reason);
    };

    QFile temp;
    for (int tries = 0;; ++tries) {
        temp.setFileName(folder + QStringLiteral("/.vantrel-%1.tmp")
                                      .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        if (temp.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            break;
        if (tries >= 10 || !QFileInfo::exists(temp.fileName()))
            return fail(temp.errorString());  // the name may be another's: leave it
    }

    {
        const std::unique_ptr<QIODevice> wrapper = device_hook ? device_hook(temp) : nullptr;
        QIODevice& out = wrapper ? *wrapper : static_cast<QIODevice&>(temp);
        // A short write is no failure yet (a full disk takes the bytes that fit first);
        // the next write tells why.
        for (qint64 done = 0; done < text.size();) {
            const qint64 n = out.write(text.constData() + done, text.size() - done);
            if (n <= 0)
                return give_up(temp, out.errorString());
            done += n;
        }
    }
    if (!temp.flush())
        return give_up(temp, temp.errorString());
    QString reason;
    if (!file_steps::sync_file(temp, reason))
        return give_up(temp, reason);
    temp.close();
    if (temp.error() != QFileDevice::NoError)
        return give_up(temp, temp.errorString());

    for (int copy = 1; copy <= max_copies; ++copy) {
        const QString target = folder + u'/' + results_file_name(state, time, copy);
        switch (file_steps::claim_name(temp.fileName(), target, reason)) {
        case file_steps::claim_result::claimed:
            file_steps::sync_folder(folder);
            result.ok = true;
            result.path = target;
            return result;
        case file_steps::claim_result::taken:
            continue;
        case file_steps::claim_result::failed:
            return give_up(temp, reason);
        }
    }
    return give_up(temp, QStringLiteral("every name up to copy %1 is taken").arg(max_copies));
}

} // namespace

QString results_outcome::message() const
{
    if (failures.isEmpty() || (saved && !fallback))
        return {};
    QStringList lines;
    lines << (saved ? QStringLiteral("The results file could not be saved where it belongs:")
                    : QStringLiteral("The results file could not be saved:"));
    for (const results_failure& f : failures)
        lines << QStringLiteral("%1 (%2)").arg(native(f.path), f.reason);
    if (saved)
        lines << QString() << QStringLiteral("It was saved here instead:") << native(path);
    return lines.join(u'\n');
}

QString results_test_name(const QString& test_type)
{
    if (test_type == u"dt")
        return QStringLiteral("STROOP");
    if (test_type == u"sm")
        return QStringLiteral("SIMON");
    if (test_type == u"fl")
        return QStringLiteral("FLANKER");
    return {};
}

QString results_id_problem(const QString& subid)
{
    for (const QChar c : subid) {
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("The ID must not contain control characters such as tabs, line breaks or NUL. "
                                  "Please type it again.");
    }
    return {};
}

QString results_file_name(const run_state& state, const QTime& time, int copy)
{
    const QString test = results_test_name(state.test_type);
    if (test.isEmpty())
        return {};
    const QString head = (state.is_prac ? QStringLiteral("PRACTICE-") : QString()) + test + u'-';
    QString tail = u'-' + QString::number(time.hour()) + QString::number(time.minute())
                   + QString::number(time.second());
    if (copy > 1)
        tail += u'-' + QString::number(copy);
    tail += QStringLiteral(".csv");
    const qsizetype budget = max_name_bytes - head.toUtf8().size() - tail.toUtf8().size();
    return head + name_safe_id(state.subid, budget) + tail;
}

QByteArray results_text(const run_state& state, const QDate& date)
{
    const std::size_t rows = answered_rows(state);
    const QString same_on_every_row = block_fields(state, rows).join(u',');
    const QString lead = date.toString(Qt::ISODate) + u',' + csv_field(results_test_name(state.test_type))
                         + u',' + csv_field(spreadsheet_text(state.subid)) + u',';

    QString out = QString::fromLatin1(header_line) + line_end;
    for (std::size_t i = 0; i < rows; ++i) {
        const QStringList fields = {
            integer_text(static_cast<run_state::Integer>(i) + 1),
            csv_field(state.data_condition[i]),
            csv_field(state.data_displayedword[i]),
            csv_field(state.data_displayedwordcolor[i]),
            csv_field(state.data_firstword[i]),
            csv_field(state.data_firstwordcolor[i]),
            csv_field(state.data_secondword[i]),
            csv_field(state.data_secondwordcolor[i]),
            csv_field(state.data_response[i]),
            integer_text(state.data_trial_acc[i]),
            double_text(state.data_trial_rt[i]),
            integer_text(state.data_trialScore[i]),
        };
        out += lead + fields.join(u',') + u',' + same_on_every_row + line_end;
    }
    return out.toUtf8();
}

results_outcome write_results(const run_state& state, const QDateTime& now,
                              const QString& working_dir, const QStringList& fallback_dirs,
                              const results_device_hook& device_hook)
{
    results_outcome outcome;
    const QString test = results_test_name(state.test_type);
    if (test.isEmpty())
        return outcome;

    const QByteArray text = results_text(state, now.date());
    const QString folder_name = QStringLiteral("data-") + test;

    const QString file_name = results_file_name(state, now.time());

    // A path relative to whatever folder the process is in by now could be anywhere (once the
    // working folder is removed, it is the root): only absolute folders are tried.
    QStringList tried;
    for (qsizetype k = 0; k <= fallback_dirs.size(); ++k) {
        const bool working = k == 0;
        const QString dir = working ? working_dir : fallback_dirs[k - 1];
        if (!working && dir.isEmpty())
            continue;
        const QString base = QDir::cleanPath(dir);
        if (!QDir::isAbsolutePath(base)) {
            const QString where = dir.isEmpty() ? folder_name : base + u'/' + folder_name;
            outcome.failures.append({where + u'/' + file_name,
                                     working ? QStringLiteral("the working folder is not known")
                                             : QStringLiteral("not an absolute path")});
            continue;
        }
        if (tried.contains(base))
            continue;
        tried << base;

        // The working folder itself is never made again; a fallback gets every missing folder.
        const QString folder = base + u'/' + folder_name;
        const attempt a = save_in(folder, !working, text, state, now.time(), device_hook);
        if (a.ok) {
            outcome.saved = true;
            outcome.path = a.path;
            outcome.fallback = !working;
            return outcome;
        }
        outcome.failures.append({folder + u'/' + file_name, a.reason});
    }
    return outcome;
}
