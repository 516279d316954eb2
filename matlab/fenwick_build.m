function out = fenwick_build(varargin)
    % fenwick_build builds the gateway of the +fenwick package, fenwick_mex, with MATLAB's mex (the C MEX API of
    % R2018a) against libtiller, and puts it with a copy of libtiller and of +fenwick into one folder: after
    % addpath(folder), fenwick.open works. Octave users of a checkout run make octave instead (this function
    % calls mkoctfile when it runs in Octave).
    %
    %   fenwick_build                 from a built checkout (make build): include/, build/tiller/ -> build/matlab/
    %                                 from the Windows package: include\, lib\tiller.lib, bin\tiller.dll -> matlab\
    %   fenwick_build('out', folder, 'include', folder, 'lib', folder)      other places
    %
    % It returns the folder to add to the path. The gateway finds libtiller beside itself: through its run path
    % ($ORIGIN on Linux, @loader_path on macOS), and on Windows because MATLAB looks for a MEX file's DLLs in the
    % MEX file's folder.
    here = fileparts(mfilename('fullpath'));
    root = fileparts(here);
    packaged = exist(fullfile(root, 'lib', 'tiller.lib'), 'file') == 2;
    o = struct('out', fullfile(root, 'build', 'matlab'), 'include', fullfile(root, 'include'), ...
               'lib', fullfile(root, 'build', 'tiller'));
    if packaged, o.out = here; o.lib = fullfile(root, 'lib'); end
    for k = 1:2:numel(varargin), o.(lower(varargin{k})) = varargin{k + 1}; end
    if ~exist(o.out, 'dir'), mkdir(o.out); end
    sources = fullfile(here, {'fenwick_mex.c', 'mex_walk.c', 'mex_tree.c', 'mex_table.c', 'mex_columns.c', ...
                              'mex_loads.c', 'mex_patchmaster.c', 'mex_pulse.c'});

    if exist('OCTAVE_VERSION', 'builtin')
        % mkoctfile runs the compiler through the shell, and Octave runs mkoctfile through one: \\\$ reaches the
        % linker as $.
        [output, status] = mkoctfile('--mex', '-DMX_HAS_INTERLEAVED_COMPLEX=1', ['-I', o.include], ...
                                     ['-L', o.lib], '-ltiller', '-Wl,-rpath,\\\$ORIGIN', '-o', ...
                                     fullfile(o.out, 'fenwick_mex.mex'), sources{:});
        if status ~= 0, error('fenwick:build', 'mkoctfile failed:\n%s', output); end
    else
        options = {'-R2018a', ['-I', o.include], ['-L', o.lib], '-ltiller', '-outdir', o.out, '-output', ...
                   'fenwick_mex'};
        if ismac
            options{end + 1} = 'LDFLAGS=$LDFLAGS -Wl,-rpath,@loader_path';
        elseif isunix
            options{end + 1} = 'LDFLAGS=$LDFLAGS -Wl,-rpath,\$ORIGIN';
        end
        mex(options{:}, sources{:});
    end

    if ispc
        library = fullfile(root, 'bin', 'tiller.dll');
    elseif ismac
        library = fullfile(o.lib, 'libtiller.1.dylib');
    else
        library = fullfile(o.lib, 'libtiller.so.1');
    end
    [~, name, extension] = fileparts(library);
    copy_bytes(library, fullfile(o.out, [name, extension]));
    if ~strcmp(o.out, here)
        copy(fullfile(here, '+fenwick'), fullfile(o.out, '+fenwick'));
    end
    out = o.out;
    fprintf('fenwick_mex is built in %s: addpath(''%s'')\n', out, out);
end

% The library's bytes, also where its name is a link to the file of its full version (copyfile keeps the link).
function copy_bytes(from, to)
    source = fopen(from, 'r');
    if source < 0, error('fenwick:build', 'cannot read %s', from); end
    bytes = fread(source, Inf, '*uint8');
    fclose(source);
    target = fopen(to, 'w');
    if target < 0 || fwrite(target, bytes) ~= numel(bytes) || fclose(target) ~= 0
        error('fenwick:build', 'cannot write %s', to);
    end
end

function copy(from, to)
    [done, message] = copyfile(from, to, 'f');
    if ~done, error('fenwick:build', 'cannot copy %s to %s: %s', from, to, message); end
end
