// CWinApp and the program's entry.
#include "platform/ui/app.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QString>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/mbstring.h"
#include "platform/ui/prompts.h"
#include "platform/ui/resource.h"
#include "platform/ui/src/window_thread.h"

namespace {

CWinApp* g_app = nullptr;

std::string ProgramName(const char* argv0) {
    if (!argv0 || !*argv0) return "pictavo";
    const char* slash = std::strrchr(argv0, '/');
    return slash ? slash + 1 : argv0;
}

bool DisplayConfigured() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

// While the window system starts, its complaints are held back: if it cannot start, the user
// reads one line from us instead of a plugin diagnostic and an abort; if it starts, they are
// passed on.
std::string g_startupName;
std::vector<std::pair<QtMsgType, std::string>> g_heldMessages;
QtMessageHandler g_previousHandler = nullptr;

void StartupMessageHandler(QtMsgType type, const QMessageLogContext& context,
                           const QString& message) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s: cannot open a window: the display (%s) could not be reached\n",
                     g_startupName.c_str(),
                     std::getenv("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY")
                     : std::getenv("DISPLAY")       ? std::getenv("DISPLAY")
                                                    : "none");
        std::_Exit(1);
    }
    g_heldMessages.emplace_back(type, message.toStdString());
}

// The window speaks Chinese by design, whatever the user's locale: Qt's own dialogs, buttons and
// context menus are to speak it too, so that no window mixes two languages. False when Qt's
// translations are not installed.
bool SpeakChineseInQtsOwnTexts() {
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    translator->setParent(QCoreApplication::instance());  // it goes with the application
    return QCoreApplication::installTranslator(translator.release());
}

}  // namespace

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()

CWinApp::CWinApp(const char* appName) : m_pszAppName(appName) {
    g_app = this;
}

CWinApp::~CWinApp() {
    if (g_app == this) g_app = nullptr;
}

int CWinApp::Run() {
    if (QApplication::instance()) QApplication::exec();
    return ExitInstance();
}

HICON CWinApp::LoadIcon(UINT id) const {
    return AfxLoadIcon(id);
}

// The program ships no help file, so there is nothing to show.
void CWinApp::OnHelp() {}

CWinApp* AfxGetApp() {
    return g_app;
}

CWnd* AfxGetMainWnd() {
    return g_app ? g_app->m_pMainWnd : nullptr;
}

namespace {
// Made by AfxEnsureWindowSystem, ended by AfxEndWindowSystem: it must not be left to the static
// destructors, which run after parts of Qt it needs are gone.
QApplication* g_ownApplication = nullptr;
}  // namespace

void AfxEnsureWindowSystem() {
    if (!QApplication::instance()) {
        static int argc = 1;
        static char name[] = "pictavo";
        static char* argv[] = {name, nullptr};
        g_ownApplication = new QApplication(argc, argv);
        SpeakChineseInQtsOwnTexts();
    }
    EnsureWindowThreadQueue();
}

void AfxEndWindowSystem() {
    delete g_ownApplication;
    g_ownApplication = nullptr;
}

int AfxWinMain(int argc, char** argv) {
    InitSystemCodePage();
    const std::string name = ProgramName(argc > 0 ? argv[0] : nullptr);
    CWinApp* app = AfxGetApp();
    if (!app) {
        std::fprintf(stderr, "%s: no application object\n", name.c_str());
        return 1;
    }
    if (app->m_pszAppName.IsEmpty()) app->m_pszAppName = name.c_str();
    if (!DisplayConfigured()) {
        std::fprintf(stderr,
                     "%s: no graphical display: start it in a desktop session (DISPLAY or "
                     "WAYLAND_DISPLAY is not set)\n",
                     name.c_str());
        return 1;
    }
    g_startupName = name;
    g_previousHandler = qInstallMessageHandler(StartupMessageHandler);
    QApplication qtApp(argc, argv);
    qInstallMessageHandler(g_previousHandler);
    for (const auto& [type, text] : g_heldMessages) {
        if (type != QtDebugMsg) std::fprintf(stderr, "%s\n", text.c_str());
    }
    g_heldMessages.clear();
    if (!SpeakChineseInQtsOwnTexts())
        std::fprintf(
            stderr,
            "%s: Qt's Chinese translations are not installed (Debian package "
            "qt6-translations-l10n): Qt's own buttons and dialogs will not be in Chinese\n",
            name.c_str());
    QApplication::setApplicationName(QString::fromStdString(name));
    QApplication::setDesktopFileName(QString::fromStdString(name));
    EnsureWindowThreadQueue();
    SetUserPrompts(MakeDesktopPrompts());

    int code = 0;
    if (!app->InitInstance())
        code = app->ExitInstance();
    else
        code = app->Run();
    SetUserPrompts(nullptr);
    return code;
}
