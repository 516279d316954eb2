function rec = open(path)
    % rec = fenwick.open(path) opens a PatchMaster recording (a "DAT2" bundle, or a data file with sibling .pgf
    % and .pul files) or a Pulse data set (.dat, .pul, .pgf); a path that names one of the tree files opens its
    % data file's recording. rec is a fenwick.Recording, a handle: rec.close() or clear rec closes it. Any number
    % of recordings may be open at once, also the same file more than once.
    %
    % A file that does not open raises an error whose identifier gives the library's status, for example
    % fenwick:DATA_FILE_OPEN for a file that is missing, and whose message names the file.
    %
    % See also fenwick.Recording, fenwick.table.
    rec = fenwick.Recording(path);
end
