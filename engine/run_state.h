#pragma once

#include <QString>
#include <cstdint>
#include <vector>

// What the program remembers about one participant's battery between events.
// The main window derives from it; the engine works on it without widgets.
struct run_state {
    using Integer = std::int64_t;

    QString subid;
    Integer countdown = 0;
    Integer taskcountdown = 0;
    Integer trial = 0;
    std::vector<QString> resp1color;
    std::vector<QString> stimword;
    std::vector<QString> resp2word;
    std::vector<QString> stimcolor;
    std::vector<QString> resp2color;
    std::vector<QString> resp1word;
    std::vector<Integer> randarray;
    std::vector<QString> cond_name;
    std::vector<QString> answer = std::vector<QString>(16);
    Integer counter = 0;
    Integer score = 0;
    bool is_task_block = false;
    std::vector<QString> data_displayedword;
    std::vector<QString> data_displayedwordcolor;
    std::vector<QString> data_firstword;
    std::vector<QString> data_firstwordcolor;
    std::vector<QString> data_secondword;
    std::vector<QString> data_response;
    std::vector<QString> data_secondwordcolor;
    std::vector<Integer> data_trial_acc;
    std::vector<double> data_trial_rt;
    std::vector<Integer> data_trialScore;
    std::vector<QString> data_condition;
    QString test_type;
    Integer whattask = 0;
    Integer cb = 0;
    bool is_prac = false;

    // Entries of the trial log; a block answers at most one trial per 300 ms.
    static constexpr Integer log_size = 401;
};
