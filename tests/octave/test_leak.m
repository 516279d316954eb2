function test_leak(path)
    % test_leak(PATH): 1,000 cycles of opening the recording, reading its tree, loading a series as a matrix and
    % a sweep, and closing it (by close() and by clearing the object, in turns) leave Octave's memory and its open
    % files as they were after the first 100.
    cycle(path, 100);
    [memory, files] = usage();
    cycle(path, 1000);
    [memory_after, files_after] = usage();
    fprintf('resident memory %.1f MiB, then %.1f MiB; %d open files, then %d\n', memory / 1024, ...
            memory_after / 1024, files, files_after);
    require(files_after == files, '%d files stay open', files_after - files);
    require(memory_after - memory < 4096, 'resident memory grew by %d KiB', memory_after - memory);
end

function cycle(path, count)
    for k = 1:count
        rec = fenwick.open(path);
        tree = rec.tree;
        matrix = rec.load(1, 1, [], 1);
        values = rec.load(1, numel(tree(1).series), 1, 1);
        if mod(k, 2) == 0, rec.close(); else clear rec; end
    end
end

function [memory, files] = usage()
    % Resident memory in KiB (/proc/self/status) and the number of open file descriptors (/proc/self/fd).
    status = fileread('/proc/self/status');
    memory = str2double(regexp(status, 'VmRSS:\s*(\d+)', 'tokens', 'once'));
    files = numel(readdir('/proc/self/fd')) - 2;
end
