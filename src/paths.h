#pragma once

#include <QString>

// The per-user, local application-data folder of the program:
// Linux and other Unix: "$XDG_DATA_HOME/Koravel XMU Control" (default ~/.local/share/...);
// Windows: "<local application data>/Koravel/Koravel XMU Control".
// The folder is not created here.
QString user_data_dir();

// The folder that holds one log file per instrument link: "logs" inside user_data_dir().
QString log_dir();
