// The help dialog and its built-in text.
#include "ui/BrixelFrontEndHelp.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "ui/BrixelFonts.h"
#include "ui/MessageService.h"
#include "ui/ProgramFiles.h"
#include "ui/RtfReader.h"
#include "ui/ToolError.h"

namespace {

// Fills the help dialog in two stages: the constructor puts in the built-in text, then
// LoadHelpFile tries to replace it. The file's bytes are read whole by ReadHelpFile, turned from
// RTF into HTML by TRtfReader and handed to the text view. A file that cannot be opened or is too
// large raises TToolError, which LoadHelpFile turns into a message box.
std::string ReadHelpFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw TToolError("Cannot open file \"" + path.string() + "\"");
    }
    std::string text;
    text.reserve(4096);
    char block[4096];
    // The last read usually comes up short and sets the fail state, so gcount() decides whether
    // bytes remain to be kept. A file of 5000 bytes gives 4096, then 904, then 0, which ends the
    // loop.
    while (file.read(block, sizeof block) || file.gcount() > 0) {
        text.append(block, static_cast<std::size_t>(file.gcount()));
        // Checking after each block stops an oversized file early: the text never grows more than
        // one block past the limit.
        if (text.size() > TRtfReader::kMaxInputBytes) {
            throw TToolError("unreadable content");
        }
    }
    return text;
}

}  // namespace

TfrmBrixelFrontEndHelp::TfrmBrixelFrontEndHelp(QWidget* owner, IMessageService& messages)
    : QDialog(owner), mMessages(messages) {
    setWindowTitle("Help");
    setFont(SansFont());
    helpTextRichEdit = new QTextEdit(this);
    helpTextRichEdit->setReadOnly(true);
    helpTextRichEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    helpTextRichEdit->setTabChangesFocus(false);
    helpTextRichEdit->setPlainText(BuiltInText());
    pb_OK = new QPushButton("OK", this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(helpTextRichEdit);
    layout->addWidget(pb_OK, 0, Qt::AlignRight);
    setFixedSize(560, 480);
    connect(pb_OK, &QPushButton::clicked, this, [this] { pb_OKClick(); });
    // This comes last because it needs the text view, and the built-in text must already be there
    // to fall back on. A failure box therefore appears while the dialog is being constructed,
    // before anyone has asked for help.
    LoadHelpFile();
}

void TfrmBrixelFrontEndHelp::LoadHelpFile() {
    try {
        // Finding, reading and converting all finish before the view is touched, so an exception
        // from any of them leaves the earlier text in place.
        const QString html = TRtfReader::ToHtml(ReadHelpFile(FindProgramFile(kHelpFileName)));
        helpTextRichEdit->setHtml(html);
    } catch (const std::exception&) {
        mMessages.Show(this, "Could not open the help text file!", "Error", TMessageButtons::ok);
    }
}

void TfrmBrixelFrontEndHelp::pb_OKClick() {
    // OK ends the dialog with the Rejected result, the same as Escape, so a caller cannot tell
    // from the result how it was closed.
    reject();
}

QString TfrmBrixelFrontEndHelp::BuiltInText() {
    // The view takes this as plain text, so the angle brackets in the log name appear as typed.
    // That name repeats the pattern built by TCalibrationLogFiles::LogFileName and has to change
    // with it.
    return "=== What is EM gain ageing?\n"
           "\n"
           "The electron-multiplying register of an EMCCD sensor loses gain with use: over time "
           "a requested EM gain gives less real multiplication than it did when the camera was "
           "new. Every back-illuminated EMCCD camera is affected.\n"
           "\n"
           "Cameras affected by ageing used to be sent back to the factory for recalibration. "
           "This utility performs the recalibration on site, started by the user: it measures "
           "the EM gain the camera really delivers and resets the calibration so that the "
           "temperature-compensated linear gain scale (TrueMult) holds again.\n"
           "\n"
           "Further reading: the technical note on EM gain ageing and recalibration that came "
           "with your camera's documentation.\n"
           "\n"
           "=== Using the calibration utility\n"
           "\n"
           "No light source is needed - only darkness. Make sure that no light reaches the "
           "sensor:\n"
           "- on the QU-713 the internal shutter is closed by default;\n"
           "- the QU-724 has no internal shutter: fit the lens cap or the bung;\n"
           "- on a microscope, close its shutters;\n"
           "- if in doubt, turn the camera face down and dim the room lights.\n"
           "The program warns early if too much light reaches the sensor.\n"
           "\n"
           "Connect the cooling power supply; on water-cooled cameras make sure that the water "
           "is flowing.\n"
           "\n"
           "Choose the camera and press \"Calibrate EM Gain\". The utility first checks whether "
           "the camera needs calibrating at all, which makes the process much shorter when it "
           "does not.\n"
           "\n"
           "Product support: contact your camera supplier's support team, quoting the camera's "
           "serial number and the log files this utility writes (X-<serial>-EMCalibration"
           "<number>.log).\n";
}
