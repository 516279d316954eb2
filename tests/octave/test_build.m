function test_build(out, lib, demo)
    % test_build(OUT, LIB, DEMO): fenwick_build (run here in Octave, which has it call mkoctfile) builds the gateway
    % into OUT with a copy of libtiller from LIB and of +fenwick, and the gateway there loads the demo recording
    % through the libtiller beside it. Only matlab/ is on the path when it starts.
    if exist(out, 'dir'), confirm_recursive_rmdir(false); rmdir(out, 's'); end
    require(strcmp(fenwick_build('out', out, 'lib', lib), out), 'fenwick_build names another folder');
    addpath(out);
    require(strcmp(fileparts(which('fenwick_mex')), out), 'the gateway on the path is %s', which('fenwick_mex'));
    rec = fenwick.open(demo);
    require(numel(rec.load(1, 1, 1, 1)) == 6000, 'the built gateway loads something else');
    rec.close();
end
