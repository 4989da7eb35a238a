// CBatchConvertApp: the application object. It runs the main dialog and ends with it.
#pragma once

#include <vector>

#include "platform/ui/app.h"

class CBatchConvertApp : public CWinApp {
public:
    CBatchConvertApp();
    ~CBatchConvertApp() override;

    BOOL InitInstance() override;

    // The files and folders to start with (pictavo FILE_OR_FOLDER...), in the order given.
    std::vector<CString> m_openWith;

    DECLARE_MESSAGE_MAP()
};

extern CBatchConvertApp theApp;
