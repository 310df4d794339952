# Turns the marked code blocks of one Markdown page into calls of the functions of
# run-doc-blocks.sh, in the page's order. Usage: awk -v page=PATH -f doc-blocks.awk PATH
#
# A fence's info string is the language, then words:
#   run          a shell block a user pastes: run it (from the page's folder)
#   device       a shell block for a device: run it with the adb stand-in
#   top          run it from the repository's top instead of the page's folder
#   exit=N       the exit status the block ends with (default 0)
#   file=NAME    write the block to NAME in the page's folder (a program, a CMakeLists.txt, ...)
#   output       the standard output the run block before it must print, exactly
# A line "<!-- doc-test: COMMANDS -->" just before a run block is run first, unseen by readers.
# Every C++ block must be a file a run block builds: one without file= is reported.

function flush_prologue() {
    prologue = ""
}

function quote(text) {
    gsub(/'/, "'\\''", text)
    return "'" text "'"
}

BEGIN {
    inBlock = 0
    prologue = ""
    delimiter = "__MMUTILS_DOC_BLOCK__"
    print "doc_page " quote(page)
}

!inBlock && /^[ \t]*<!-- doc-test: .* -->[ \t]*$/ {
    line = $0
    sub(/^[ \t]*<!-- doc-test: /, "", line)
    sub(/ -->[ \t]*$/, "", line)
    prologue = prologue line "\n"
    next
}

!inBlock && /^[ \t]*```/ {
    indent = $0
    sub(/```.*/, "", indent)
    info = $0
    sub(/^[ \t]*```+[ \t]*/, "", info)
    n = split(info, words, /[ \t]+/)
    language = n >= 1 ? words[1] : ""
    mode = ""
    where = "page"
    expected = 0
    file = ""
    for (i = 2; i <= n; ++i) {
        if (words[i] == "run" || words[i] == "device" || words[i] == "output")
            mode = words[i]
        else if (words[i] == "top")
            where = "top"
        else if (words[i] ~ /^exit=[0-9]+$/)
            expected = substr(words[i], 6)
        else if (words[i] ~ /^file=[A-Za-z0-9_.\/-]+$/)
            file = substr(words[i], 6)
    }
    location = page ":" NR
    inBlock = 1
    body = ""
    next
}

inBlock && /^[ \t]*```[ \t]*$/ {
    inBlock = 0
    if (file != "") {
        print "doc_file " quote(location) " " quote(file) " <<'" delimiter "'"
        printf "%s", body
        print delimiter
    } else if (language == "cpp" || language == "c++") {
        print "doc_error " quote(location) " " quote("a C++ block without file=NAME is never compiled")
    } else if (mode == "run" || mode == "device") {
        print "doc_run " quote(location) " " mode " " where " " expected " <<'" delimiter "'"
        printf "%s%s", prologue, body
        print delimiter
    } else if (mode == "output") {
        print "doc_output " quote(location) " <<'" delimiter "'"
        printf "%s", body
        print delimiter
    }
    flush_prologue()
    next
}

inBlock {
    line = $0
    # Code inside a list item is indented like its fence.
    if (indent != "" && substr(line, 1, length(indent)) == indent)
        line = substr(line, length(indent) + 1)
    body = body line "\n"
    next
}

# A hidden prologue belongs to the block right after it.
!/^[ \t]*$/ {
    flush_prologue()
}

END {
    if (inBlock)
        print "doc_error " quote(location) " " quote("the block is never closed")
}
