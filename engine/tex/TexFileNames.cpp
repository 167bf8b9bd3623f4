// File names, opening input files and the transcript.

#include "engine/tex/ZKTexCore.h"
#include "engine/tex/driver/StoppingPointManager.h"

namespace zkt {

void ZKTexCore::begin_name()
{
    area_delimiter = 0;
    ext_delimiter = 0;
    quoted_filename = false;
}

bool ZKTexCore::more_name(int32_t c)
{
    if (c == '"') {
        quoted_filename = !quoted_filename;
        return true;
    }
    if (c == ' ' && !quoted_filename)
        return false;
    str_room(1);
    append_char(c);
    if (c == '/') {
        area_delimiter = cur_length();
        ext_delimiter = 0;
    } else if (c == '.') {
        ext_delimiter = cur_length();
    }
    return true;
}

void ZKTexCore::end_name()
{
    strings.ensureStartsCapacity(3);
    if (area_delimiter == 0) {
        cur_area = str(TS::empty);
    } else {
        cur_area = str_ptr;
        str_start(str_ptr + 1) = str_start(str_ptr) + area_delimiter;
        str_ptr++;
    }
    if (ext_delimiter == 0) {
        cur_ext = str(TS::empty);
        cur_name = make_string();
    } else {
        cur_name = str_ptr;
        str_start(str_ptr + 1) = str_start(str_ptr) + ext_delimiter - area_delimiter - 1;
        str_ptr++;
        cur_ext = make_string();
    }
}

void ZKTexCore::pack_file_name(str_number n, str_number a, str_number e)
{
    name_of_file = stringToUTF8(a) + stringToUTF8(n) + stringToUTF8(e);
}

void ZKTexCore::pack_job_name(TS s)
{
    cur_area = str(TS::empty);
    cur_ext = str(s);
    cur_name = job_name;
    pack_cur_name();
}

str_number ZKTexCore::make_name_string()
{
    std::string name = openedFileName;
    if (name.compare(0, 2, "./") == 0)
        name.erase(0, 2);
    return insertStringInCurrentMode(name);
}

void ZKTexCore::prompt_file_name(TS s, TS e)
{
    if (s == TS::input_file_name)
        print_err(TS::I_can_sq_t_find_file_bq);
    else
        print_err(TS::I_can_sq_t_write_on_file_bq);
    print_file_name(cur_name, cur_area, cur_ext);
    print(TS::sq_dot);
    if (e == TS::dot_tex)
        show_context();
    print_nl(TS::Please_type_another);
    print(s);
    if (interaction < scroll_mode)
        fatal_error(TS::star_star_star_lp_job_aborted_comma_file_error_i);
    clear_terminal();
    prompt_input(TS::colon_sp);
    begin_name();
    int32_t k = first;
    while (buffer[k] == ' ' && k < last)
        k++;
    for (;;) {
        if (k == last)
            break;
        if (!more_name(buffer[k]))
            break;
        k++;
    }
    end_name();
    if (cur_ext == str(TS::empty))
        cur_ext = str(e);
    pack_cur_name();
}

// Trims blanks and takes off double quotes around the name and its parts.
static std::string cleanName(const std::string &name)
{
    size_t b = name.find_first_not_of(" \t");
    size_t e = name.find_last_not_of(" \t");
    std::string trimmed = b == std::string::npos ? std::string() : name.substr(b, e - b + 1);
    std::string out;
    for (char c : trimmed)
        if (c != '"')
            out.push_back(c);
    return out;
}

bool ZKTexCore::Openin(TexFile &f, int kind)
{
    openedFileName.clear();
    f = nullptr;
    std::string name = cleanName(name_of_file);
    if (name.empty() || !services)
        return false;
    std::string opened;
    f = services->openInput(name, kind, opened);
    if (!f) {
        services->noteMissingFile(name);
        return false;
    }
    openedFileName = opened;
    return true;
}

bool ZKTexCore::openOutputFile(TexFile &f)
{
    openedFileName.clear();
    f = nullptr;
    std::string name = cleanName(name_of_file);
    if (name.empty() || !services)
        return false;
    std::string opened;
    f = services->openOutput(name, opened);
    if (!f)
        return false;
    openedFileName = opened;
    return true;
}

void ZKTexCore::open_log_file()
{
    uint8_t old = selector;
    if (job_name == 0)
        job_name = job.jobName.empty() ? str(TS::texput) : insertStringInCurrentMode(job.jobName);
    pack_job_name(TS::dot_log);
    while (!openOutputFile(log_file)) {
        selector = term_only;
        prompt_file_name(TS::transcript_file_name, TS::dot_log);
    }
    logFileBytesWritten = 0;
    log_name = make_name_string();
    selector = log_only;
    log_opened = true;
    std::string banner = "This is MarqelTeX ";
    if (unicodeMode)
        banner += "Unicode ";
    banner += "(based on TeX Version 3.14159265 with e-TeX extensions)";
    if (eTeX_ex())
        banner += " running in extended mode";
    banner += " embedded in Marqel 1";
    printStringToFile(log_file, std::u32string(banner.begin(), banner.end()));
    file_offset = int32_t(banner.size());
    slow_print(format_ident);
    print(TS::sp_sp);
    print_int(day());
    print_char(' ');
    static const char months[] = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";
    int32_t m = month();
    if (m < 1 || m > 12)
        m = 1;
    for (int32_t k = 3 * m - 3; k < 3 * m; k++)
        print_char(months[k]);
    print_char(' ');
    print_int(year());
    print_char(' ');
    print_two(time_par() / 60);
    print_char(':');
    print_two(time_par() % 60);
    input_stack[size_t(input_ptr)] = cur_input;
    print_nl(TS::star_star);
    int32_t l = input_stack[0].limit_field;
    if (buffer[l] == end_line_char())
        l--;
    for (int32_t k = 1; k <= l; k++)
        print(buffer[k]);
    print_ln();
    selector = uint8_t(old + 2);
}

void ZKTexCore::openCurrentInputFile()
{
    pack_cur_name();
    for (;;) {
        begin_file_reading();
        if (Openin(cur_file(), 1))
            break;
        if (cur_area == str(TS::empty)) {
            pack_file_name(cur_name, str(TS::empty), cur_ext);
            if (Openin(cur_file(), 1))
                break;
        }
        end_file_reading();
        prompt_file_name(TS::input_file_name, TS::dot_tex);
    }
    name() = make_name_string();
    {
        std::string path = stringToUTF8(name());
        cur_input.syncFileId = services ? services->fileIdForPath(path) : 0;
        noteSyncInputFile(cur_input.syncFileId, job_name == 0);
        if (services)
            services->noteInputFile(path, cur_input.syncFileId);
        if (stoppingPoints)
            stoppingPoints->noteInputFile(zkc::String(path), cur_input.syncFileId);
    }
    if (job_name == 0) {
        job_name = job.jobName.empty() ? cur_name : insertStringInCurrentMode(job.jobName);
        open_log_file();
    }
    if (term_offset + length(name()) > max_print_line - 2)
        print_ln();
    else if (term_offset > 0 || file_offset > 0)
        print_char(' ');
    print_char('(');
    open_parens++;
    slow_print(name());
    update_terminal();
    state() = new_line;
    line = 1;
    cinputln(cur_file(), false);
    firm_up_the_line();
    if (end_line_char_inactive())
        limit()--;
    else
        buffer[limit()] = end_line_char();
    first = limit() + 1;
    loc() = start();
}

// Quotes every component of a path that holds a space; a leading "/" stays.
static std::string quotePathComponentsWithSpaces(const std::string &path)
{
    std::string out;
    size_t i = 0;
    if (!path.empty() && path[0] == '/') {
        out.push_back('/');
        i = 1;
    }
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos)
            j = path.size();
        std::string part = path.substr(i, j - i);
        if (part.find(' ') != std::string::npos)
            out += "\"" + part + "\"";
        else
            out += part;
        if (j < path.size())
            out.push_back('/');
        i = j + 1;
    }
    return out;
}

void ZKTexCore::startMainInputFile()
{
    std::string path = job.inputFilePath;
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    std::string stem = path, ext = ".";
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        stem = path.substr(0, dot);
        ext = path.substr(dot);
    }
    cur_ext = insertStringInCurrentMode(ext);
    cur_name = insertStringInCurrentMode(quotePathComponentsWithSpaces(stem));
    cur_area = str(TS::empty);
    area_delimiter = 0;
    ext_delimiter = 0;
    openCurrentInputFile();
}

} // namespace zkt
