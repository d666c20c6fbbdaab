#include "flash/frontend/RunSetup.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>
#include <chrono>
#include <ctime>
#include <thread>

#include "flash/frontend/ElidedText.h"

QString SpeedText(const BurnCounters& counters, ThroughputMeter& meter) {
    const int64_t now = SteadyMs();
    meter.Note(counters.stage.load(), counters.stageStartMs.load(), counters.bytesDone.load(), now);
    return QString::fromStdString(meter.Text(now));
}

QString ImageProblem(const QString& path) {
    const int code = CheckImageFile(path.toStdString());
    return code == image::kLoaded ? QString() : QString::fromStdString(ImageLoadText(code));
}

QString ResultMessage(uint32_t code, const BurnJob* job) {
    QString text = QString::fromStdString(ResultText(code));
    const std::string meaning = code == burn::kSuccess ? std::string() : ResultMeaning(code);
    // A stop says what it means only where the core gives more than the word itself.
    if (!meaning.empty() && (code != burn::kStopped || meaning != "stopped by the user"))
        text += "\n" + QString::fromStdString(meaning);
    if (!job) return text;
    if (!job->failure.empty() && job->failure != meaning && code != burn::kSuccess && code != burn::kStopped)
        text += "\n" + QString::fromStdString(job->failure);
    if (job->rateUsed != 0 && job->rateUsed != job->rateAsked) text += "\n" + QString::fromStdString(job->rateText);
    return text;
}

RunRecord MakeDialogRecord(const std::string& program, int slot, const std::string& port, const BurnBatch& batch,
                           uint32_t code, double seconds, const BurnJob* job, const RunWho& who,
                           const std::string& logPath, const std::string& portError) {
    return MakeRunRecord(program, slot, port, batch, code, seconds,
                         {job, portError, who.operatorName, who.lot, logPath});
}

std::unique_ptr<RunLogFile> OpenRunLog(const std::string& path) {
    if (path.empty()) return nullptr;
    // The dialogs make the records' folder as they append (a first run has none yet).
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath());
    auto log = std::make_unique<RunLogFile>(path);
    if (!log->Error().empty()) return nullptr;
    return log;
}

ChosenImage NoteImage(const QString& path) {
    BurnBatch batch = PrepareImages(path.toStdString());
    ChosenImage chosen{path, batch.loadResult == image::kLoaded ? batch.image->size : 0, batch.imageSha256};
    ReleaseImages(batch);
    return chosen;
}

QString ImageChangeProblem(const ChosenImage& chosen, const BurnBatch& batch) {
    const QString again = "No module was flashed; choose the image again.\n" + chosen.path;
    if (batch.loadResult != image::kLoaded)
        return "The image cannot be read since it was chosen: " +
               QString::fromStdString(ImageLoadText(batch.loadResult)) + ". " + again;
    if (batch.image->size != chosen.size || batch.imageSha256 != chosen.sha256)
        return QString("The image changed since it was chosen (%1 bytes then, %2 now; SHA-256 %3 then, %4 now). ")
                   .arg(chosen.size)
                   .arg(batch.image->size)
                   .arg(QString::fromStdString(chosen.sha256.substr(0, 12)),
                        QString::fromStdString(batch.imageSha256.substr(0, 12))) +
               again;
    return {};
}

QString RememberedImage(const QString& program) { return QSettings(program, program).value("image").toString(); }

void RememberImage(const QString& program, const QString& path) {
    QSettings(program, program).setValue("image", path);
}

QString DefaultRecordFile(const QString& program) {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath(program + "/runs.sqlite");
}

QString LineStationFile(const QString&) {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath("burnkit-line/station.sqlite");
}

namespace {

constexpr int kQueueRefreshMs = 1000;
constexpr const char* kLineHint = "postgresql://USER:PASSWORD@HOST/DATABASE";

bool IsLine(const QString& destination) {
    return records::KindOf(destination.toStdString()) == records::DestinationKind::kLine;
}

// A file the records or a line's station use, with its folder made (a first run has none).
std::string FileMade(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    return path.toStdString();
}

}  // namespace

RecordFileChoice::RecordFileChoice(const QString& program)
    : m_program(program),
      m_path(QSettings(program, program).value("recordFile", DefaultRecordFile(program)).toString()) {}

QString RecordFileChoice::Path() const {
    std::lock_guard lock(m_mutex);
    return m_path;
}

void RecordFileChoice::Set(const QString& path) {
    {
        std::lock_guard lock(m_mutex);
        m_path = path;
        m_store.reset();  // the next record opens the new destination
    }
    QSettings(m_program, m_program).setValue("recordFile", path);
}

QString RecordFileChoice::Append(const RunRecord& record, QString* notice) const {
    std::lock_guard lock(m_mutex);
    const std::string destination = IsLine(m_path) ? m_path.toStdString() : FileMade(m_path);
    const QString shown = QString::fromStdString(records::WithoutPassword(destination));
    std::string why, done;
    if (records::KindOf(destination) == records::DestinationKind::kCsv) {
        const bool appended = AppendRunRecord(destination, record, why, done);
        if (notice) *notice = QString::fromStdString(done);
        if (appended) return {};
        return QString("Cannot append the run record to %1: %2").arg(shown, QString::fromStdString(why));
    }
    if (!m_store) {
        records::StoreOptions options;
        if (IsLine(m_path)) options.localPath = FileMade(LineStationFile(m_program));
        m_store = records::OpenRecordStore(destination, options, why);
        if (!m_store) return QString("Cannot keep the run record: %1").arg(QString::fromStdString(why));
    }
    if (m_store->Append(record, why)) return {};
    return QString("Cannot keep the run record in %1: %2").arg(shown, QString::fromStdString(why));
}

records::StoreState RecordFileChoice::State() const {
    std::lock_guard lock(m_mutex);
    return m_store ? m_store->State() : records::StoreState{};
}

std::string RecordFileChoice::RunLogPathFor(int slot, const std::string& port) const {
    const QString path = Path();
    const std::string base = IsLine(path) ? LineStationFile(m_program).toStdString() : path.toStdString();
    return RunLogPath(base, std::time(nullptr), slot, port);
}

RecordFileRow::RecordFileRow(const QString& program, QWidget* parent)
    : QWidget(parent), m_choice(program), m_path(new ElidedLabel(this)), m_queue(new QLabel(this)) {
    m_path->setObjectName("recordFile");
    // A long path must not widen the window: the label shows what fits, the tooltip the rest.
    auto* file = new QPushButton("Record...", this);
    file->setObjectName("recordButton");
    file->setToolTip("Record the runs in a file: SQLite, or CSV for a name ending in .csv");
    auto* line = new QPushButton("Line...", this);
    line->setObjectName("lineButton");
    line->setToolTip("Record the runs in a line's PostgreSQL database that several stations share");
    m_queue->setObjectName("recordQueue");
    m_queue->setStyleSheet("color: #b71c1c; font-weight: bold");
    m_queue->setWordWrap(true);
    m_queue->hide();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Record:", this));
    row->addWidget(m_path, 1);
    row->addWidget(file);
    row->addWidget(line);
    column->addLayout(row);
    column->addWidget(m_queue);
    Show(m_choice.Path());
    connect(file, &QPushButton::clicked, this, [this] {
        const QString start = IsLine(m_choice.Path()) ? DefaultRecordFile(m_choice.Program()) : m_choice.Path();
        const QString path = QFileDialog::getSaveFileName(this, "Record", start,
                                                          "SQLite (*.sqlite *.db);;CSV (*.csv);;All files (*)",
                                                          nullptr, QFileDialog::DontConfirmOverwrite);
        if (path.isEmpty()) return;
        m_choice.Set(path);
        Show(path);
    });
    connect(line, &QPushButton::clicked, this, [this] {
        bool ok = false;
        const QString now = IsLine(m_choice.Path()) ? m_choice.Path() : QString();
        const QString url = QInputDialog::getText(this, "Line's database", QString("URL (%1):").arg(kLineHint),
                                                  QLineEdit::Normal, now, &ok).trimmed();
        if (!ok || url.isEmpty()) return;
        if (!IsLine(url)) {
            QMessageBox::warning(this, "Line's database", QString("A line's database is named %1.").arg(kLineHint));
            return;
        }
        m_choice.Set(url);
        Show(url);
    });
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] { ShowState(); });
    timer->start(kQueueRefreshMs);
}

void RecordFileRow::Show(const QString& path) {
    const QString shown = QString::fromStdString(records::WithoutPassword(path.toStdString()));
    const char* kind = IsLine(path)                                                                  ? "a line's database"
                       : records::KindOf(path.toStdString()) == records::DestinationKind::kCsv ? "CSV"
                                                                                                : "SQLite";
    m_path->SetFullText(shown, QString("Every run is recorded in this %1:\n%2").arg(kind, shown));
    m_shown = path;
    ShowState();
}

void RecordFileRow::ShowState() {
    if (const QString path = m_choice.Path(); path != m_shown) return Show(path);
    const records::StoreState state = m_choice.State();
    m_queue->setVisible(state.queueing);
    if (!state.queueing) return;
    m_queue->setText(QString("Queueing: %1 record(s) wait for the line's database").arg(state.queued));
    m_queue->setToolTip(QString::fromStdString(state.problem) + "\nThey are kept in " + m_choice.StationFile() +
                        " and sent when it is back.");
}

RunLogButton::RunLogButton(QWidget* parent) : QPushButton("Log", parent) {
    setEnabled(false);
    setToolTip("The last run's steps on the line");
    connect(this, &QPushButton::clicked, this, [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(m_path)); });
}

void RunLogButton::SetPath(const QString& path) {
    m_path = path;
    setEnabled(!path.isEmpty());
    setToolTip(path.isEmpty() ? QString("The last run's steps on the line") : path);
}

bool StopRunsToClose(INotifier& notifier, QWidget* dialog, const QString& title, const QString& question,
                     const std::function<void()>& stop, const std::function<bool()>& busy) {
    if (!notifier.Ask(dialog, title, question)) return false;
    stop();
    for (int i = 0; i < 500 && busy(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return true;
}
