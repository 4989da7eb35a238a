// CBatchConvertApp: the application object. It runs the main dialog and ends with it.
#pragma once

#include "platform/ui/app.h"

class CBatchConvertApp : public CWinApp {
public:
    CBatchConvertApp();
    ~CBatchConvertApp() override;

    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};

extern CBatchConvertApp theApp;
